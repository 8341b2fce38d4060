#include "files/preview.h"

#include <sys/stat.h>

#include <cerrno>

#include <string>

#include "files/kinds.h"
#include "files/paths.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::files {

namespace {

constexpr const char* kFolderSelected = "A entrada selecionada é uma pasta.";

// A FIFO, a device or a socket is named as such, not as a folder.
std::string not_a_file(bool folder) {
  return folder ? kFolderSelected : "A entrada selecionada " + std::string(fs::kNotRegularFile) + ".";
}

std::string too_large(uint64_t limit) {
  return "O arquivo é grande demais para a prévia (limite de " + std::to_string(limit / (1024 * 1024)) + " MB).";
}

}  // namespace

Result<ProjectFileData> read_project_file(std::string_view root_text, std::string_view relative) {
  const auto root = TRY(root_dir(root_text));
  const auto target = TRY(safe_target(root, relative));
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return fail("Não foi possível ler o arquivo: " + os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(not_a_file(S_ISDIR(st.st_mode)));

  const std::string kind(file_kind(target));
  const bool as_text = is_text_kind(kind);
  const uint64_t limit = as_text ? kTextPreviewLimit : kBinaryPreviewLimit;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > limit) return fail(too_large(limit));

  // Read through the folder opened beneath the root, the file itself not
  // followed if it is a link: one swapped in since the checks above cannot
  // lead the read outside the project.
  const auto folder = TRY(open_parent(root, target));
  auto read = fs::read_bounded_at(folder.get(), target.filename().c_str(), limit, fs::Links::refuse);
  if (!read && read.error().step == fs::ReadStep::open && read.error().err == ELOOP) {
    return fail(kTargetOutside);
  }
  if (!read) {
    // Swapped for a folder or a FIFO since it was looked at.
    if (read.error().step == fs::ReadStep::not_regular) return fail(not_a_file(read.error().err == EISDIR));
    return fail("Não foi possível abrir o arquivo: " + read.error().text());
  }
  // A file that grew past the limit since it was measured is refused like
  // one that was already too large, instead of being cut short.
  if (read->truncated) return fail(too_large(limit));

  ProjectFileData data{.name = text::lossy_utf8(target.filename().native()),
                       .relative_path = project_relative_path(root, target),
                       .kind = kind,
                       .language = language(target),
                       .size = size,
                       .text = std::nullopt,
                       .content_base64 = std::nullopt};
  if (as_text) {
    if (!text::is_valid_utf8(read->bytes)) return fail("Este arquivo não está em UTF-8 e será tratado como binário.");
    data.text = std::move(read->bytes);
  } else {
    data.content_base64 = hash::base64_encode(read->bytes);
  }
  return data;
}

}  // namespace tarvo::files
