#include "mcp/config_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

namespace {

// Tries to take the kernel lock on the file `name`, made when missing. A
// holder removes the file before it lets go, so a lock won on a file no
// longer at the name counts for nothing and the file there is tried anew.
// The held file, or the errno (EWOULDBLOCK: another holder has it;
// kOtherKind: something other than a regular file stands at the name).
constexpr int kOtherKind = -1;
std::expected<Fd, int> try_kernel_lock(int folder_fd, const std::string& name) {
  for (int round = 0; round < 8; ++round) {
    Fd file(::openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file) return std::unexpected(errno);
    struct stat held;
    if (::fstat(file.get(), &held) != 0) return std::unexpected(errno);
    if (!S_ISREG(held.st_mode)) return std::unexpected(kOtherKind);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(errno);
    struct stat there;
    if (::fstatat(folder_fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == held.st_dev &&
        there.st_ino == held.st_ino) {
      return file;
    }
  }
  return std::unexpected(EWOULDBLOCK);
}

}  // namespace

ConfigLock::~ConfigLock() {
  // Still held while removed: a waiter that then wins the lock on this file
  // sees it gone from the name and tries the next one.
  if (folder_ && kernel_) ::unlinkat(folder_.get(), kernel_name_.c_str(), 0);
}

Result<ConfigLock> acquire_config_lock(const stdfs::path& document, LockRetry retry) {
  if (!document.has_parent_path()) return fail(kNoParentFolder);
  TRYV_CONTEXT(fs::make_dirs(document.parent_path(), fs::Durability::durable, kDocumentFolderMode), kPrepareFailed);
  Fd folder(::open(document.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(std::string(kPrepareFailed) + os_error(errno));
  return acquire_config_lock_at(folder.get(), document.filename().native(), retry);
}

Result<ConfigLock> acquire_config_lock_at(int folder_fd, const std::string& name, LockRetry retry) {
  Fd folder(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (!folder) return fail(std::string(kLockFailed) + os_error(errno));
  const std::string kernel_name = name + ".flock";
  for (int attempt = 0; attempt < retry.attempts; ++attempt) {
    auto kernel = try_kernel_lock(folder.get(), kernel_name);
    if (kernel) return ConfigLock(std::move(folder), std::move(*kernel), kernel_name);
    if (kernel.error() == kOtherKind) return fail(std::string(kLockFailed) + std::string(fs::kNotRegularFile));
    if (kernel.error() != EWOULDBLOCK) return fail(std::string(kLockFailed) + os_error(kernel.error()));
    std::this_thread::sleep_for(retry.pause);
  }
  return fail(kLockBusy);
}

}  // namespace tarvo::mcp
