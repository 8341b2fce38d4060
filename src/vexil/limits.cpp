/*
 * Scales seconds by the hook's positive value, else 1000: 45 becomes 45,000 ms.
 */
#include "vexil/limits.h"

#include "support/test_hooks.h"

namespace tarvo::vexil {

std::chrono::milliseconds limit_of(int seconds) {
  return std::chrono::milliseconds(test_hooks::positive(test_hooks::Hook::vexil_second_ms).value_or(1000) * seconds);
}

}  // namespace tarvo::vexil
