// Every test hook's variable set to a value each reader accepts, then every
// hook read back: what a build with test hooks must see and a build without
// them must not. Shared by the support tests and the program compiled
// without hooks (hooks_off/).
#pragma once

#include <stdlib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_hook_names.h"
#include "support/test_hooks.h"

namespace tarvo::test_hooks {

inline constexpr const char* kHookText = "1500";

struct HookReading {
  std::string variable;
  std::optional<std::string> value;
  std::optional<long long> number;
  std::optional<long long> positive;
  bool faulted = false;
};

// Sets every hook's variable to kHookText (the caller's process only).
inline std::vector<HookReading> read_every_hook() {
  for (const auto& row : kHookNames) ::setenv(std::string(row.variable).c_str(), kHookText, 1);
  std::vector<HookReading> readings;
  for (const auto& row : kHookNames) {
    HookReading reading{std::string(row.variable), value(row.hook), number(row.hook), positive(row.hook)};
    try {
      fault_point(row.hook, kHookText);
    } catch (const std::runtime_error&) {
      reading.faulted = true;
    }
    readings.push_back(std::move(reading));
  }
  return readings;
}

}  // namespace tarvo::test_hooks
