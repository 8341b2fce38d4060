// Read grants for files that the user dropped onto the window.
//
// The window-event hook hands every drop's paths to register_drop; each
// regular file or folder gets one read grant for 60 seconds, keyed by its
// canonical path. take() consumes a live grant (one read per drop).
//
//   grants.register_drop({"/home/u/a.png"});
//   if (grants.take(canonical)) ...  // the one read this drop allows
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "registry/app.h"
#include "support/clock.h"

namespace tarvo::dropped_files {

class DroppedFileGrants {
 public:
  static constexpr StateId kStateId = StateId::dropped_files;
  static constexpr size_t kMaxGrants = 64;
  static constexpr std::chrono::seconds kLifetime{60};

  explicit DroppedFileGrants(const Clock& clock = system_clock());

  // Grants a read of each path that resolves to a regular file or folder,
  // in order, while fewer than 64 grants are held. Never fails.
  void register_drop(std::span<const std::string> paths) const;

  // Removes the live grant of `canonical`; false when there is none.
  bool take(const std::filesystem::path& canonical) const;

  size_t live_count() const;

 private:
  using Instant = std::chrono::steady_clock::time_point;
  struct Table {
    std::mutex mutex;
    std::map<std::filesystem::path, Instant> expiry;
  };
  static void drop_expired(Table& table, Instant now);

  const Clock* clock_;
  std::shared_ptr<Table> table_;
};

}  // namespace tarvo::dropped_files
