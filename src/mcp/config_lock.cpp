#include "mcp/config_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "support/os_error.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

ConfigLock::~ConfigLock() {
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

Result<ConfigLock> acquire_config_lock(const stdfs::path& document, LockRetry retry) {
  if (!document.has_parent_path()) return fail(std::string(kNoParentFolder));
  std::error_code ec;
  stdfs::create_directories(document.parent_path(), ec);
  if (ec) return fail(std::string(kPrepareFailed) + os_error(ec.value()));
  stdfs::path folder = document;
  folder += ".lock";
  for (int attempt = 0; attempt < retry.attempts; ++attempt) {
    if (::mkdir(folder.c_str(), 0777) == 0) return ConfigLock(std::move(folder));
    if (errno != EEXIST) return fail(std::string(kLockFailed) + os_error(errno));
    std::this_thread::sleep_for(retry.pause);
  }
  return fail(std::string(kLockBusy));
}

}  // namespace tarvo::mcp
