#include "managed_browser/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "managed_browser/scripts_table.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/private_folder.h"
#include "support/text.h"

namespace tarvo::managed_browser {

namespace {

constexpr size_t kKeyDigits = 24;

std::string_view carried(std::string_view name) {
  for (const auto& file : carried_scripts()) {
    if (file.path == name) return file.bytes;
  }
  return {};
}

}  // namespace

std::string project_key(const std::filesystem::path& canonical_root) {
  const std::string lowered = text::to_lower(text::lossy_utf8(canonical_root.native()));
  return hash::sha256_hex(lowered).substr(0, kKeyDigits);
}

Result<BrowserFolders> prepare_folders(const AppPaths& paths, const std::filesystem::path& canonical_root) {
  const auto local = TRY(paths.local_data());
  const auto browsers = local / "browsers";
  BrowserFolders folders{.scripts = browsers / "scripts", .project = browsers / project_key(canonical_root)};
  TRYV(fs::make_dirs(local));
  // Every profile (cookies, sessions) and the host's token lie below it.
  TRYV(fs::make_private_folder(browsers, kUnsafeFolder));
  TRYV(fs::make_dirs(folders.project));
  TRYV(fs::make_dirs(folders.scripts));
  return folders;
}

Status materialize(const std::filesystem::path& path, std::string_view bytes) {
  // Only a regular file holding our bytes counts as written; a link at the
  // name is replaced by the rename, never followed: what it leads to could
  // change after the check.
  if (auto current = fs::read_bounded(path, bytes.size(), fs::Links::refuse);
      current && !current->truncated && current->bytes == bytes) {
    return {};
  }
  return fs::as_status(fs::write_atomic(path, bytes, {.create_mode = 0644}));
}

Status write_scripts(const BrowserFolders& folders) {
  for (auto name : {kReaderScript, kPipeScript, kBrowserScript, kHostScript, kMcpScript}) {
    TRYV(materialize(folders.script(name), carried(name)));
  }
  return {};
}

}  // namespace tarvo::managed_browser
