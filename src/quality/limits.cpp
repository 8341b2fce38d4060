/*
 * Gives the limits in force: a test hook's number when there is one, otherwise 1000 ms per second
 * or the byte constant.
 */
#include "quality/limits.h"

#include "support/test_hooks.h"

namespace tarvo::quality {

using test_hooks::Hook;

std::chrono::milliseconds limit_of(int seconds) {
  // A hook of 10 turns limit_of(120) from 120000 ms into 1200.
  return std::chrono::milliseconds(test_hooks::positive(Hook::quality_second_ms).value_or(1000) * seconds);
}

uint64_t copy_total_limit() {
  return static_cast<uint64_t>(
      test_hooks::positive(Hook::quality_copy_total_bytes).value_or(static_cast<long long>(kCopyTotalBytes)));
}

uint64_t copy_file_limit() {
  return static_cast<uint64_t>(
      test_hooks::positive(Hook::quality_copy_file_bytes).value_or(static_cast<long long>(kCopyFileBytes)));
}

}  // namespace tarvo::quality
