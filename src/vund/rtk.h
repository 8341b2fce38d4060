// Whether RTK is installed in a version (0.23.0 or later) whose `rewrite`
// the RTK extension can use. Detection never fails: any trouble (RTK
// missing, slow, failing, unreadable or too old) answers no version.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::vund {

struct RtkVersion {
  std::string text;  // "major.minor.patch", no leading zeros
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
};

// The first white-space separated piece with exactly two dots (leading "v"s
// stripped), read as major.minor.patch; a patch keeps only its leading
// digits ("1-beta" is 1).
std::optional<RtkVersion> parse_rtk_version(std::string_view output);

struct RtkDetectOptions {
  std::chrono::milliseconds deadline{1200};
  std::chrono::milliseconds poll_interval{40};
};

// Runs `rtk --version` (unless RTK_DISABLED is "1"), killing it at the
// deadline; the version text when it is at least 0.23.0.
std::optional<std::string> detect_rtk_version(const RtkDetectOptions& options = {});

}  // namespace tarvo::vund
