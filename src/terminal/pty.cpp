/*
 * Opens, sizes and copies pseudo-terminal descriptors through system calls whose failures become
 * OS error texts. A step that fails in open_pty returns early, and the pair's Fd members then
 * close whatever was already open.
 */
#include "terminal/pty.h"
#include "support/os_error.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::terminal {

namespace {

Result<int> checked(int rc) {
  if (rc < 0) return fail(os_error(errno));
  return rc;
}

}  // namespace

Result<PtyPair> open_pty(PtySize size) {
  PtyPair pair;
  pair.master = Fd(TRY(checked(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))));
  const int master = pair.master.get();
  TRYV(checked(::grantpt(master)));
  TRYV(checked(::unlockpt(master)));
  char name[128];
  // ptsname_r returns the error number itself, not -1, so checked() would take its failure for
  // success.
  if (const int rc = ::ptsname_r(master, name, sizeof name); rc != 0) return fail(os_error(rc));
  pair.slave_path = name;
  pair.slave = Fd(TRY(checked(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC))));
  TRYV(resize_pty(master, size));
  // F_SETFL replaces the status flags, so the current ones are read first and kept.
  const int flags = TRY(checked(::fcntl(master, F_GETFL)));
  TRYV(checked(::fcntl(master, F_SETFL, flags | O_NONBLOCK)));
  return pair;
}

Status resize_pty(int master, PtySize size) {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  TRYV(checked(::ioctl(master, TIOCSWINSZ, &ws)));
  return {};
}

Result<Fd> duplicate(int fd) { return Fd(TRY(checked(::fcntl(fd, F_DUPFD_CLOEXEC, 0)))); }

}  // namespace tarvo::terminal
