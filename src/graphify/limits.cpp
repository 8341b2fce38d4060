#include "graphify/limits.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tarvo::graphify {

namespace {

std::chrono::milliseconds limit(std::chrono::milliseconds standard, [[maybe_unused]] const char* test_env) {
#ifdef TARVO_GRAPHIFY_TEST_LIMITS
  if (const char* value = std::getenv(test_env); value && *value) {
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end == '\0' && n > 0) return std::chrono::milliseconds(n);
  }
#endif
  return standard;
}

}  // namespace

std::chrono::milliseconds probe_limit() { return limit(std::chrono::seconds(2), kProbeTestEnv); }
std::chrono::milliseconds run_limit() { return limit(std::chrono::minutes(20), kRunTestEnv); }

void fault_point([[maybe_unused]] const char* step) {
#ifdef TARVO_GRAPHIFY_TEST_LIMITS
  if (const char* at = std::getenv(kFaultTestEnv); at && std::strcmp(at, step) == 0) {
    throw std::runtime_error(std::string("test fault at ") + step);
  }
#endif
}

}  // namespace tarvo::graphify
