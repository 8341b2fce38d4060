#include "quality/limits.h"

#include <cstdlib>
#include <optional>

namespace tarvo::quality {

namespace {

std::optional<long long> positive(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  const long long n = std::strtoll(value, &end, 10);
  if (*end != '\0' || n <= 0) return std::nullopt;
  return n;
}

}  // namespace

std::chrono::milliseconds limit_of(int seconds) {
  return std::chrono::milliseconds(positive(kSecondTestEnv).value_or(1000) * seconds);
}

uint64_t copy_total_limit() {
  return static_cast<uint64_t>(positive(kCopyTotalTestEnv).value_or(static_cast<long long>(kCopyTotalBytes)));
}

uint64_t copy_file_limit() {
  return static_cast<uint64_t>(positive(kCopyFileTestEnv).value_or(static_cast<long long>(kCopyFileBytes)));
}

}  // namespace tarvo::quality
