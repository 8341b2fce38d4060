// The lock that keeps two of Tarvo's processes (windows, tarvo-invoke) from
// changing one MCP document at once: a kernel lock (flock) on the file
// "<document>.flock" beside it. The kernel drops it when its holder dies,
// so a holder that is merely slow is never overtaken and one that was
// killed leaves nothing to clear away. A "<document>.lock" folder, as
// older versions made, is no lock and is left alone.
//
//   {
//     auto lock = TRY(mcp::acquire_config_lock(path));   // waits up to ~2 s
//     ... read, change, write ...
//   }                                                   // lock file removed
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

// Owns one held kernel lock; removing its lock file (failures ignored),
// then letting go of the lock on destruction.
class ConfigLock {
 public:
  ConfigLock(Fd folder, Fd kernel, std::string kernel_name)
      : folder_(std::move(folder)), kernel_(std::move(kernel)), kernel_name_(std::move(kernel_name)) {}
  ConfigLock(ConfigLock&& other) noexcept = default;
  ConfigLock& operator=(ConfigLock&&) = delete;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  ~ConfigLock();

 private:
  Fd folder_;                // the document's folder
  Fd kernel_;                // the lock file, flocked
  std::string kernel_name_;  // its name in the folder
};

// How often and how far apart taking a busy lock is tried: 40 tries with
// a pause after each, about two seconds in all.
struct LockRetry {
  int attempts = 40;
  std::chrono::milliseconds pause{50};
};

// Creates the document's folder (with its ancestors), then takes the lock.
Result<ConfigLock> acquire_config_lock(const std::filesystem::path& document, LockRetry retry = {});
// The lock of the document `name` in the folder open as `folder_fd`.
Result<ConfigLock> acquire_config_lock_at(int folder_fd, const std::string& name, LockRetry retry = {});

}  // namespace tarvo::mcp
