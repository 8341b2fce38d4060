// The lock folder that keeps two processes from changing one MCP document at
// once: "<document>.lock" beside it, created atomically by mkdir. Its file
// "owner" records the holder's pid and start time (support/owner_stamp.h).
// Only the ConfigLock that created a folder removes it; a folder whose
// recorded owner is gone (a process killed mid-edit) is taken over, and so
// is one with no readable record once it is older than kStaleLockAge (a
// process killed between creating it and recording itself). Other programs
// may honour the folder too, so it stays a folder.
//
//   {
//     auto lock = TRY(mcp::acquire_config_lock(path));   // waits up to ~2 s
//     ... read, change, write ...
//   }                                                   // folder removed
#pragma once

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

// A holder records itself within milliseconds of making the folder; one
// that has not after this long never will.
inline constexpr std::chrono::seconds kStaleLockAge{5};

// Owns one held lock folder; removing it (failures ignored) on destruction.
class ConfigLock {
 public:
  ConfigLock(Fd folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}
  ConfigLock(ConfigLock&& other) noexcept = default;
  ConfigLock& operator=(ConfigLock&&) = delete;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  ~ConfigLock();

 private:
  Fd folder_;         // the document's folder
  std::string name_;  // the lock folder's name in it
};

// How often and how far apart taking a busy folder is tried: 40 tries with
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
