// One bounded run of a check or a metrics tool: its own process group, both
// streams into one 32,768-byte buffer in arrival order (read on after it is
// full, so the child never stalls), polled every 50 ms up to a limit, the
// whole group killed at the end, and the readers given 500 ms after it (a
// supervised run, background/supervised.h, without progress lines).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::quality {

inline constexpr size_t kOutputCap = 32 * 1024;
inline constexpr std::string_view kCappedMarker = "\n[saída limitada]";

struct CappedRun {
  std::optional<int> code;                // the exit code, when it exited
  bool timed_out = false;                 // killed at the limit
  std::optional<std::string> poll_error;  // its status could not be read
  std::string output;                     // decoded (lossy UTF-8), with the marker when the buffer filled
};

// Fails only when the child cannot be started (the OS error text).
Result<CappedRun> run_capped(process::SpawnOptions spawn, std::chrono::milliseconds limit);

}  // namespace tarvo::quality
