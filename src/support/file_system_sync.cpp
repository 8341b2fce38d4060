#include "support/file_system_sync.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/fd.h"
#include "support/os_error.h"

namespace tarvo::fs {

namespace {

bool kernel_at_least(int major, int minor) {
  struct utsname names;
  if (::uname(&names) != 0) return false;
  int found_major = 0;
  int found_minor = 0;
  if (std::sscanf(names.release, "%d.%d", &found_major, &found_minor) != 2) return false;
  return found_major > major || (found_major == major && found_minor >= minor);
}

}  // namespace

bool file_system_sync_reports_errors() {
  static const bool reports = kernel_at_least(5, 8);
  return reports;
}

Result<FileSystemBarrier> FileSystemBarrier::open_at(int folder_fd) {
  // syncfs refuses a descriptor opened with O_PATH.
  Fd fd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(os_error(errno));
  return FileSystemBarrier(std::move(fd));
}

Status FileSystemBarrier::sync() const {
  if (::syncfs(fd_.get()) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace tarvo::fs
