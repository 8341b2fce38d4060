// The locks that keep two processes from changing one MCP document at once.
// Between Tarvo's own processes the guard is a kernel lock (flock) on the
// file "<document>.flock" beside it: the kernel drops it when its holder
// dies, so a holder that is merely slow is never overtaken. Under it the
// lock folder "<document>.lock" is made by mkdir, as the courtesy other
// programs may honour; its file "owner" records the holder's pid and start
// time (support/owner_stamp.h). Only the ConfigLock that created a folder
// removes it. A folder found while the kernel lock is ours was left by a
// process that died, or made by another program: it is taken over when its
// recorded owner is gone, or when it has no readable record and is older
// than kStaleLockAge.
//
//   {
//     auto lock = TRY(mcp::acquire_config_lock(path));   // waits up to ~2 s
//     ... read, change, write ...
//   }                                                   // folder removed
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/fd.h"
#include "support/result.h"

namespace tarvo::mcp {

inline constexpr std::string_view kNoParentFolder = "caminho da configuração MCP inválido";
inline constexpr std::string_view kPrepareFailed = "não foi possível preparar a configuração MCP: ";
inline constexpr std::string_view kLockBusy =
    "a configuração MCP está sendo alterada por outro processo; tente novamente";
inline constexpr std::string_view kLockFailed = "não foi possível bloquear a configuração MCP: ";

// The folders made for a document (the user's agent folder and any missing
// ancestor) are the user's alone: the document holds tokens.
inline constexpr mode_t kDocumentFolderMode = 0700;

// A holder records itself within milliseconds of making the folder; one
// that has not after this long never will.
inline constexpr std::chrono::seconds kStaleLockAge{5};

// Owns one held lock folder and the kernel lock under it; removing the
// folder, then the lock file (failures ignored), then dropping the kernel
// lock on destruction.
class ConfigLock {
 public:
  ConfigLock(Fd folder, std::string name, Fd kernel, std::string kernel_name)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        kernel_(std::move(kernel)),
        kernel_name_(std::move(kernel_name)) {}
  ConfigLock(ConfigLock&& other) noexcept = default;
  ConfigLock& operator=(ConfigLock&&) = delete;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  ~ConfigLock();

 private:
  Fd folder_;                // the document's folder
  std::string name_;         // the lock folder's name in it
  Fd kernel_;                // the lock file, flocked
  std::string kernel_name_;  // its name in the folder
};

// How often and how far apart taking a busy lock is tried: 40 tries with
// a pause after each, about two seconds in all.
struct LockRetry {
  int attempts = 40;
  std::chrono::milliseconds pause{50};
};

// Creates the document's folder (with its ancestors), then the lock folder.
Result<ConfigLock> acquire_config_lock(const std::filesystem::path& document, LockRetry retry = {});
// The lock folder of the document `name` in the folder open as `folder_fd`.
Result<ConfigLock> acquire_config_lock_at(int folder_fd, const std::string& name, LockRetry retry = {});

// True when the entry `name` of the folder open as `folder_fd` was last
// changed more than kStaleLockAge ago.
bool older_than_stale_age(int folder_fd, const char* name);

}  // namespace tarvo::mcp
