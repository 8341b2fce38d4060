#include "catalog/vund_import/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "support/process.h"

namespace tarvo::catalog::vund_import {

Result<Fd> lock_imports(const std::filesystem::path& data_dir, std::chrono::milliseconds wait) {
  const auto file = data_dir / kImportLockName;
  Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(os_error(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(os_error(errno));
    if (std::chrono::steady_clock::now() >= deadline) return fail(kImportBusy);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fd;
}

}  // namespace tarvo::catalog::vund_import
