#include "dropped_files/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/fs.h"
#include "support/hash.h"
#include "support/process.h"

namespace tarvo::dropped_files {

namespace {

std::string too_large(const std::string& name) { return name + " excede o limite de 12 MB."; }

// Reads at most kMaxDroppedFileBytes + 1 bytes, so a file that grows while it
// is read still ends the read.
Result<std::string> read_capped(const std::filesystem::path& path, uint64_t expected) {
  process::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail("Não foi possível abrir o arquivo solto.");
  std::string bytes;
  bytes.reserve(static_cast<size_t>(std::min(expected, kMaxDroppedFileBytes + 1)));
  char buffer[64 * 1024];
  while (bytes.size() <= kMaxDroppedFileBytes) {
    size_t want = std::min<size_t>(sizeof buffer, kMaxDroppedFileBytes + 1 - bytes.size());
    ssize_t n = read(fd.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Não foi possível ler o conteúdo do arquivo solto.");
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

Result<Json> read_dropped_prompt_file_blocking(std::string_view path, const DroppedFileGrants& grants) {
  auto canonical = fs::canonicalize(std::filesystem::path(std::string(path)));
  if (!canonical) return fail("Não foi possível acessar o arquivo solto.");
  if (!grants.take(*canonical)) {
    return fail("Este arquivo não foi recebido por um arraste recente. Arraste-o novamente para anexar.");
  }
  struct stat st {};
  if (stat(canonical->c_str(), &st) != 0) return fail("Não foi possível ler os dados do arquivo solto.");
  if (!S_ISREG(st.st_mode)) return fail("Só é possível anexar arquivos; pastas não podem ser anexadas.");
  const std::string name = file_name(*canonical);
  if (static_cast<uint64_t>(st.st_size) > kMaxDroppedFileBytes) return fail(too_large(name));
  auto bytes = TRY(read_capped(*canonical, static_cast<uint64_t>(st.st_size)));
  if (bytes.size() > kMaxDroppedFileBytes) return fail(too_large(name));
  if (bytes.empty()) return fail(name + " está vazio.");

  Json file = Json::object();
  file["name"] = name;
  file["mimeType"] = mime_type(*canonical);
  file["data"] = hash::base64_encode(bytes);
  file["size"] = static_cast<uint64_t>(bytes.size());
  return file;
}

}  // namespace tarvo::dropped_files
