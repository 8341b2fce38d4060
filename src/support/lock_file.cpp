/*
 * Opens or creates a lock file and tries its flock once; the lock lasts as long as the returned
 * descriptor stays open.
 */
#include "support/lock_file.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>

#include "support/kernel_lock.h"
#include "support/os_error.h"

namespace tarvo::fs {

Result<Fd> try_lock_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
  if (!fd) return fail(os_error(errno));
  // A deadline of now turns the polling wait into a single try.
  const int err = lock_exclusive_until(fd.get(), std::chrono::steady_clock::now());
  if (err == EWOULDBLOCK) return Fd();
  if (err != 0) return fail(os_error(err));
  return fd;
}

}  // namespace tarvo::fs
