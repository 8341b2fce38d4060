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

// Every profile (cookies, sessions) and the host's token lie below this
// folder: it is made ours alone, an older one left open is closed, and a
// link or another user's folder there is refused rather than written through.
Status make_private_folder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // One whose sync failed goes again: the disk reports a lost write-back
    // once, and the next start would take it for a folder on the disk.
    if (auto synced = fs::fsync_dir(dir.parent_path()); !synced) {
      ::rmdir(dir.c_str());
      return synced;
    }
  } else if (errno != EEXIST) {
    return fail(os_error(errno));
  }
  const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st{};
  if (!folder || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    return fail(std::string(kUnsafeFolder) + dir.string());
  }
  if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) return fail(os_error(errno));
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
  TRYV(make_private_folder(browsers));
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
