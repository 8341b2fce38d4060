#include "mcp/config_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "support/beneath.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/owner_stamp.h"
#include "support/os_error.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kOwnerFile = "owner";
// An owner record is one short line ("<pid> <start ticks>").
constexpr uint64_t kLargestOwnerRecord = 4096;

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

Fd open_lock_folder(int folder_fd, const std::string& lock_name) {
  return Fd(::openat(folder_fd, lock_name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Records this process as the holder of a folder it has just made; a folder
// it cannot record in is given up again.
Status record_owner(int folder_fd, const std::string& lock_name) {
  const Fd lock = open_lock_folder(folder_fd, lock_name);
  int err = lock ? 0 : errno;
  if (lock) {
    auto written = fs::write_atomic_at(lock.get(), kOwnerFile, own_stamp().text(), {.fsync = false});
    if (!written) err = written.error().err;
  }
  if (err == 0) return {};
  ::unlinkat(folder_fd, lock_name.c_str(), AT_REMOVEDIR);
  return fail(std::string(kLockFailed) + os_error(err));
}

// Whether nobody holds the folder: its recorded holder is gone, or it has
// no readable record and is older than any holder takes to write one.
bool is_orphaned(int folder_fd, const std::string& lock_name) {
  const Fd lock = open_lock_folder(folder_fd, lock_name);
  if (!lock) return false;
  auto record = fs::read_bounded_at(lock.get(), kOwnerFile, kLargestOwnerRecord, fs::Links::refuse);
  auto owner = record ? OwnerStamp::parse(record->bytes) : std::nullopt;
  if (owner) return !owner->alive();
  return older_than_stale_age(folder_fd, lock_name.c_str());
}

// Moves aside and removes a folder nobody holds. Called only with the
// kernel lock held, so no process of ours made the folder or can swap it
// between the judgement and the move.
bool take_over_if_orphaned(int folder_fd, const std::string& lock_name) {
  if (!is_orphaned(folder_fd, lock_name)) return false;
  const std::string aside = lock_name + ".stale-" + hash::uuid_v4();
  if (::renameat(folder_fd, lock_name.c_str(), folder_fd, aside.c_str()) != 0) return false;
  fs::remove_tree_at(folder_fd, aside.c_str());
  return true;
}

bool make_and_record(int folder_fd, const std::string& lock_name, Status& outcome) {
  if (::mkdirat(folder_fd, lock_name.c_str(), 0777) != 0) return false;
  outcome = record_owner(folder_fd, lock_name);
  return true;
}

}  // namespace

bool older_than_stale_age(int folder_fd, const char* name) {
  struct stat st;
  if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_mtim.tv_sec > kStaleLockAge.count();
}

ConfigLock::~ConfigLock() {
  if (!folder_) return;
  if (const Fd lock = open_lock_folder(folder_.get(), name_)) ::unlinkat(lock.get(), kOwnerFile, 0);
  ::unlinkat(folder_.get(), name_.c_str(), AT_REMOVEDIR);
  // Still held while removed: a waiter that then wins the lock on this file
  // sees it gone from the name and tries the next one.
  if (kernel_) ::unlinkat(folder_.get(), kernel_name_.c_str(), 0);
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
  const std::string lock_name = name + ".lock";
  const std::string kernel_name = name + ".flock";
  for (int attempt = 0; attempt < retry.attempts; ++attempt) {
    auto kernel = try_kernel_lock(folder.get(), kernel_name);
    if (!kernel && kernel.error() == kOtherKind) return fail(std::string(kLockFailed) + std::string(fs::kNotRegularFile));
    if (!kernel && kernel.error() != EWOULDBLOCK) return fail(std::string(kLockFailed) + os_error(kernel.error()));
    if (kernel) {
      Status recorded;
      bool made = make_and_record(folder.get(), lock_name, recorded);
      if (!made && errno != EEXIST) {
        const int err = errno;
        ::unlinkat(folder.get(), kernel_name.c_str(), 0);
        return fail(std::string(kLockFailed) + os_error(err));
      }
      // A folder already there while the kernel lock is ours is taken over
      // when nobody holds it, and made anew at once, as this same attempt.
      if (!made) {
        made = take_over_if_orphaned(folder.get(), lock_name) && make_and_record(folder.get(), lock_name, recorded);
      }
      if (made && recorded) return ConfigLock(std::move(folder), lock_name, std::move(*kernel), kernel_name);
      ::unlinkat(folder.get(), kernel_name.c_str(), 0);
      TRYV(recorded);
    }
    std::this_thread::sleep_for(retry.pause);
  }
  return fail(kLockBusy);
}

}  // namespace tarvo::mcp
