/*
 * Opens the lock file, creating it when absent, and tries for an exclusive lock on it until the
 * deadline computed from `wait`.
 */
#include "catalog/vund_import/run_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "support/kernel_lock.h"
#include "support/process.h"

namespace tarvo::catalog::vund_import {

Result<Fd> lock_imports(const std::filesystem::path& data_dir, std::chrono::milliseconds wait) {
  const auto file = data_dir / kImportLockName;
  // O_CLOEXEC keeps an executed child from inheriting the lock; O_NOFOLLOW makes the open fail on
  // a symbolic link.
  Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(os_error(errno));
  const int err = fs::lock_exclusive_until(fd.get(), std::chrono::steady_clock::now() + wait);
  if (err == EWOULDBLOCK) return fail(kImportBusy);
  if (err != 0) return fail(os_error(err));
  return fd;
}

}  // namespace tarvo::catalog::vund_import
