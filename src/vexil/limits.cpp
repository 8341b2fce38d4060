#include "vexil/limits.h"

#include <charconv>
#include <string>

#include "support/env.h"

namespace tarvo::vexil {

std::chrono::milliseconds limit_of(int seconds) {
  long second_ms = 1000;
  if (auto text = env::value(kSecondTestEnv)) {
    long parsed = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), parsed);
    if (ec == std::errc() && end == text->data() + text->size() && parsed > 0) second_ms = parsed;
  }
  return std::chrono::milliseconds(second_ms * seconds);
}

}  // namespace tarvo::vexil
