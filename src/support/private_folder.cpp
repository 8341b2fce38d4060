#include "support/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::fs {

Status make_private_folder(const std::filesystem::path& dir, std::string_view not_private) {
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // One whose sync failed goes again: the disk reports a lost write-back
    // once, and the next start would take it for a folder on the disk.
    if (auto synced = fsync_dir(dir.parent_path()); !synced) {
      ::rmdir(dir.c_str());
      return synced;
    }
  } else if (errno != EEXIST) {
    return fail(os_error(errno));
  }
  const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st{};
  if (!folder || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    return fail(std::string(not_private) + dir.string());
  }
  if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace tarvo::fs
