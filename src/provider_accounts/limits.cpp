/*
 * Gives the limits in milliseconds, scaled or replaced by a test hook: limit_of(20) is 20,000 ms
 * without one.
 */
#include "provider_accounts/limits.h"

#include "support/test_hooks.h"

namespace tarvo::provider_accounts {

using test_hooks::Hook;

std::chrono::milliseconds limit_of(int seconds) {
  return std::chrono::milliseconds(test_hooks::positive(Hook::provider_second_ms).value_or(1000) * seconds);
}

std::chrono::milliseconds login_age_limit() {
  return std::chrono::milliseconds(test_hooks::positive(Hook::provider_login_age_ms).value_or(600'000));
}

}  // namespace tarvo::provider_accounts
