// Linked with the hook module compiled as a build without test hooks
// compiles it (tests/support/CMakeLists.txt): whatever the environment says,
// no hook is read.
#include <gtest/gtest.h>

#include "support/test_hooks.h"
#include "support/test_hooks_cases.h"

namespace tarvo::test_hooks {
namespace {

TEST(TestHooksOff, ABuildWithoutHooksIgnoresEveryVariable) {
  EXPECT_FALSE(enabled());
  const auto readings = read_every_hook();
  ASSERT_EQ(readings.size(), static_cast<size_t>(Hook::count));
  for (const auto& reading : readings) {
    EXPECT_EQ(reading.value, std::nullopt) << reading.variable;
    EXPECT_EQ(reading.number, std::nullopt) << reading.variable;
    EXPECT_EQ(reading.positive, std::nullopt) << reading.variable;
    EXPECT_FALSE(reading.faulted) << reading.variable;
  }
}

}  // namespace
}  // namespace tarvo::test_hooks
