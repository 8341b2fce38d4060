#include "optional_integrations/limits.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvo::optional_integrations {

namespace {

[[maybe_unused]] std::optional<long> positive(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  if (*end != '\0' || n <= 0) return std::nullopt;
  return n;
}

std::optional<long> test_value([[maybe_unused]] const char* name) {
#ifdef TARVO_INTEGRATIONS_TEST_HOOKS
  return positive(name);
#else
  return std::nullopt;
#endif
}

}  // namespace

std::chrono::milliseconds probe_limit(int seconds) {
  return std::chrono::milliseconds(test_value(kSecondTestEnv).value_or(1000) * seconds);
}

std::chrono::milliseconds rtk_setup_limit() {
  return std::chrono::milliseconds(test_value(kSetupLimitTestEnv).value_or(1'200'000));
}

void fault_point([[maybe_unused]] std::string_view where) {
#ifdef TARVO_INTEGRATIONS_TEST_HOOKS
  const char* asked = std::getenv(kFaultTestEnv);
  if (asked && std::string_view(asked) == where) throw std::runtime_error("falha de teste em " + std::string(where));
#endif
}

}  // namespace tarvo::optional_integrations
