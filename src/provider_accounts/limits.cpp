#include "provider_accounts/limits.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvo::provider_accounts {

namespace {

std::optional<long> positive(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  if (*end != '\0' || n <= 0) return std::nullopt;
  return n;
}

}  // namespace

std::chrono::milliseconds limit_of(int seconds) {
  const long second_ms = positive(kSecondTestEnv).value_or(1000);
  return std::chrono::milliseconds(second_ms * seconds);
}

std::chrono::milliseconds login_age_limit() {
  return std::chrono::milliseconds(positive(kLoginAgeTestEnv).value_or(600'000));
}

}  // namespace tarvo::provider_accounts
