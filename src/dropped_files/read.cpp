#include "dropped_files/read.h"

#include <sys/stat.h>

#include "support/fs.h"
#include "support/hash.h"

namespace tarvo::dropped_files {

namespace {

constexpr std::string_view kNotAFile = "Só é possível anexar arquivos; pastas não podem ser anexadas.";

std::string too_large(const std::string& name) { return name + " excede o limite de 12 MB."; }

constexpr std::string_view kOpenFailed = "Não foi possível abrir o arquivo solto.";

// The file's bytes, read through one handle that is checked again to be a
// regular file: a path swapped for a FIFO after the checks above is refused
// instead of blocking the read. The canonical path holds no link, so each
// of its names is opened following none: a link swapped in since
// the grant was taken (the file, or a folder on its way) cannot lead the
// read to a file that was never dropped.
Result<std::string> read_capped(const std::filesystem::path& canonical, const std::string& name) {
  auto folder = fs::open_canonical_folder(canonical.parent_path());
  if (!folder) return fail(kOpenFailed);
  auto read = fs::read_bounded_at(folder->get(), canonical.filename().c_str(), kMaxDroppedFileBytes, fs::Links::refuse);
  if (!read) {
    switch (read.error().step) {
      case fs::ReadStep::open:
        return fail(kOpenFailed);
      case fs::ReadStep::inspect:
        return fail("Não foi possível ler os dados do arquivo solto.");
      case fs::ReadStep::not_regular:
        return fail(kNotAFile);
      case fs::ReadStep::read:
        break;
    }
    return fail("Não foi possível ler o conteúdo do arquivo solto.");
  }
  // More than the limit: the file grew after its size was checked.
  if (read->truncated) return fail(too_large(name));
  return std::move(read->bytes);
}

}  // namespace

Result<DroppedPromptFile> read_dropped_prompt_file_blocking(std::string_view path, const DroppedFileGrants& grants) {
  auto canonical = fs::canonicalize(std::filesystem::path(std::string(path)));
  if (!canonical) return fail("Não foi possível acessar o arquivo solto.");
  if (!grants.take(*canonical)) {
    return fail("Este arquivo não foi recebido por um arraste recente. Arraste-o novamente para anexar.");
  }
  struct stat st {};
  if (stat(canonical->c_str(), &st) != 0) return fail("Não foi possível ler os dados do arquivo solto.");
  if (!S_ISREG(st.st_mode)) return fail(kNotAFile);
  const std::string name = file_name(*canonical);
  if (static_cast<uint64_t>(st.st_size) > kMaxDroppedFileBytes) return fail(too_large(name));
  const std::string bytes = TRY(read_capped(*canonical, name));
  if (bytes.empty()) return fail(name + " está vazio.");

  return DroppedPromptFile{name, mime_type(*canonical), hash::base64_encode(bytes), bytes.size()};
}

}  // namespace tarvo::dropped_files
