#include "mcp/config_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "support/fs.h"
#include "support/hash.h"
#include "support/owner_stamp.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kOwnerFile = "owner";
// An owner record is one short line ("<pid> <start ticks>").
constexpr uint64_t kLargestOwnerRecord = 4096;

// Records this process as the holder of a folder it has just made; a folder
// it cannot record in is given up again.
Status record_owner(const stdfs::path& folder) {
  auto written = fs::write_atomic(folder / kOwnerFile, own_stamp().text());
  if (written) return {};
  ::rmdir(folder.c_str());
  return fail(std::string(kLockFailed) + written.error().text());
}

// Moves aside and removes a folder whose recorded holder is gone. The move
// is atomic, so of two processes that found it stale only one takes it.
bool take_over_if_orphaned(const stdfs::path& folder) {
  auto record = fs::read_capped(folder / kOwnerFile, kLargestOwnerRecord, fs::Links::refuse);
  if (!record) return false;
  auto owner = OwnerStamp::parse(*record);
  if (!owner || owner->alive()) return false;
  stdfs::path aside = folder;
  aside += ".stale-" + hash::uuid_v4();
  if (::rename(folder.c_str(), aside.c_str()) != 0) return false;
  std::error_code ignored;
  stdfs::remove_all(aside, ignored);
  return true;
}

}  // namespace

ConfigLock::~ConfigLock() {
  if (folder_.empty()) return;
  ::unlink((folder_ / kOwnerFile).c_str());
  ::rmdir(folder_.c_str());
}

Result<ConfigLock> acquire_config_lock(const stdfs::path& document, LockRetry retry) {
  if (!document.has_parent_path()) return fail(std::string(kNoParentFolder));
  std::error_code ec;
  stdfs::create_directories(document.parent_path(), ec);
  if (ec) return fail(std::string(kPrepareFailed) + os_error(ec.value()));
  stdfs::path folder = document;
  folder += ".lock";
  for (int attempt = 0; attempt < retry.attempts; ++attempt) {
    if (::mkdir(folder.c_str(), 0777) == 0) {
      TRYV(record_owner(folder));
      return ConfigLock(std::move(folder));
    }
    if (errno != EEXIST) return fail(std::string(kLockFailed) + os_error(errno));
    // A taken-over folder is tried again at once, as this same attempt.
    if (take_over_if_orphaned(folder) && ::mkdir(folder.c_str(), 0777) == 0) {
      TRYV(record_owner(folder));
      return ConfigLock(std::move(folder));
    }
    std::this_thread::sleep_for(retry.pause);
  }
  return fail(std::string(kLockBusy));
}

}  // namespace tarvo::mcp
