// The lock folder that keeps two processes from changing one MCP document at
// once: "<document>.lock" beside it, created atomically by mkdir. Its file
// "owner" records the holder's pid and start time (support/owner_stamp.h).
// Only the ConfigLock that created a folder removes it; a folder whose
// recorded owner is gone (a process killed mid-edit) is taken over. A folder
// with no readable record (another program's, or one cut short) is never
// broken.
//
//   {
//     auto lock = TRY(mcp::acquire_config_lock(path));   // waits up to ~2 s
//     ... read, change, write ...
//   }                                                   // folder removed
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace tarvo::mcp {

inline constexpr std::string_view kNoParentFolder = "caminho da configuração MCP inválido";
inline constexpr std::string_view kPrepareFailed = "não foi possível preparar a configuração MCP: ";
inline constexpr std::string_view kLockBusy =
    "a configuração MCP está sendo alterada por outro processo; tente novamente";
inline constexpr std::string_view kLockFailed = "não foi possível bloquear a configuração MCP: ";

// Owns one held lock folder; removing it (failures ignored) on destruction.
class ConfigLock {
 public:
  explicit ConfigLock(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ConfigLock(ConfigLock&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
  ConfigLock& operator=(ConfigLock&&) = delete;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  ~ConfigLock();

  const std::filesystem::path& path() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// How often and how far apart taking a busy folder is tried: 40 tries with
// a pause after each, about two seconds in all.
struct LockRetry {
  int attempts = 40;
  std::chrono::milliseconds pause{50};
};

// Creates the document's folder (with its ancestors), then the lock folder.
Result<ConfigLock> acquire_config_lock(const std::filesystem::path& document, LockRetry retry = {});

}  // namespace tarvo::mcp
