/*
 * Supplies the time limits and the test fault point, falling back to fixed defaults without a
 * positive hook value.
 */
#include "optional_integrations/limits.h"

#include "support/test_hooks.h"

namespace tarvo::optional_integrations {

using test_hooks::Hook;

// Without a hook, 3 gives 3000 ms; with 10, 30 ms.
std::chrono::milliseconds probe_limit(int seconds) {
  return std::chrono::milliseconds(test_hooks::positive(Hook::integration_second_ms).value_or(1000) * seconds);
}

std::chrono::milliseconds rtk_setup_limit() {
  return std::chrono::milliseconds(test_hooks::positive(Hook::rtk_setup_ms).value_or(1'200'000));
}

void fault_point(std::string_view where) { test_hooks::fault_point(Hook::integration_fault, where); }

}  // namespace tarvo::optional_integrations
