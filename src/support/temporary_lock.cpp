#include "support/temporary_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tarvo::fs {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::expected<Fd, int> hold_temporary(int fd) {
  Fd held(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!held) return std::unexpected(errno);
  while (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::unexpected(errno);
    break;  // no such lock here
  }
  return held;
}

Fd lock_unheld_at(int dir_fd, const char* name, const struct stat& seen) {
  // Never through a link, and never waiting on a FIFO swapped in meanwhile.
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !same_file(st, seen)) return Fd();
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return Fd();
  }
  // The writer may have renamed it away and let go since it was opened.
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(st, seen)) return Fd();
  return fd;
}

}  // namespace tarvo::fs
