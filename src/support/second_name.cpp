/*
 * Gives a live file a second name, by hard link where possible and otherwise by a synced copy,
 * then syncs the folder if asked. When a sync fails, the new name is removed again before the
 * error is returned.
 */
#include "support/second_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::fs {

Status sync_file(const std::filesystem::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return fail(os_error(errno));
  return {};
}

Status keep_second_name(const std::filesystem::path& live, const std::filesystem::path& aside, bool sync_folder) {
  if (::link(live.c_str(), aside.c_str()) != 0) {
    // Only errors that mean linking is impossible here lead to a copy; a taken name (EEXIST) fails
    // at once.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return fail(os_error(errno));
    std::error_code ec;
    std::filesystem::copy_file(live, aside, ec);
    if (ec) {
      // A copy cut short is no second name; one that stood there already
      // (EEXIST) is not ours to remove.
      if (ec != std::errc::file_exists) ::unlink(aside.c_str());
      return fail(os_error(ec));
    }
    // Only the copy needs this: a link shares the live file's data, while a copy has new data to
    // flush.
    if (auto synced = sync_file(aside); !synced) {
      ::unlink(aside.c_str());
      return synced;
    }
  }
  if (!sync_folder) return {};
  if (auto synced = fsync_dir(live.parent_path()); !synced) {
    ::unlink(aside.c_str());
    return synced;
  }
  return {};
}

}  // namespace tarvo::fs
