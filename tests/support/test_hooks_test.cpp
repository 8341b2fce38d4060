/*
 * Exercises the hooks through which tests steer the program: environment variables read as text,
 * numbers or faults, counters the code raises, and callbacks run at named race points. Variables
 * are set through the fixture, while counters and callbacks are state shared by the process, so
 * tests compare a counter with its earlier value and clear a callback they set.
 */
#include "support/test_hooks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>

#include <string>

#include "support/fd.h"
#include "support/kernel_lock.h"
#include "support/test_hooks_cases.h"
#include "testlib/test_env.h"

namespace tarvo::test_hooks {
namespace {

class TestHooksTest : public tarvo::testing::TempEnvTest {};

// This build is made for testing: every hook is read. The program built from
// hooks_off/ checks the same readings against the module compiled without them.
TEST_F(TestHooksTest, ATestBuildReadsEveryHook) {
  // read_every_hook calls plain setenv, which remembers no earlier value; passing each variable
  // through set_env first is what lets the fixture put it back.
  for (const auto& row : kHookNames) set_env(std::string(row.variable), "");  // restored afterwards
  EXPECT_TRUE(enabled());
  for (const auto& reading : read_every_hook()) {
    EXPECT_EQ(reading.value, kHookText) << reading.variable;
    EXPECT_EQ(reading.number, 1500) << reading.variable;
    EXPECT_EQ(reading.positive, 1500) << reading.variable;
    EXPECT_TRUE(reading.faulted) << reading.variable;
  }
}

TEST_F(TestHooksTest, NumbersAreWholeDecimals) {
  // A text must be a number from end to end, so a unit or a leading space gives nothing, as does
  // 99999999999999999999, which is past the long long maximum. The positive reading also turns
  // away 0 and -60000, though both are valid numbers.
  const struct {
    const char* text;
    std::optional<long long> number;
    std::optional<long long> positive;
  } cases[] = {{"250", 250, 250}, {"-60000", -60000, std::nullopt}, {"0", 0, std::nullopt},
               {"", std::nullopt, std::nullopt}, {"12ms", std::nullopt, std::nullopt},
               {" 5", std::nullopt, std::nullopt}, {"99999999999999999999", std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    set_env(std::string(variable_of(Hook::vexil_second_ms)), c.text);
    EXPECT_EQ(number(Hook::vexil_second_ms), c.number) << c.text;
    EXPECT_EQ(positive(Hook::vexil_second_ms), c.positive) << c.text;
  }
  set_env(std::string(variable_of(Hook::graphify_fault)), "exclusions");
  // A fault fires only at the point whose name equals the variable's text.
  EXPECT_NO_THROW(fault_point(Hook::graphify_fault, "record"));
  EXPECT_THROW(fault_point(Hook::graphify_fault, "exclusions"), std::runtime_error);
}

// The test build keeps the counts tests read; the program built from
// hooks_off/ finds the same wait uncounted.
TEST_F(TestHooksTest, ALockWaitFoundHeldIsCounted) {
  const Fd holder(::memfd_create("lock", MFD_CLOEXEC));
  ASSERT_TRUE(holder);
  // flock belongs to the open file description, so the file is opened anew through /proc; a dup of
  // holder would share its lock and never find it held.
  const Fd waiter(::open(("/proc/self/fd/" + std::to_string(holder.get())).c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(waiter);
  const uint64_t before = counted(Counter::lock_waits_found_held);
  EXPECT_EQ(fs::lock_exclusive_until(waiter.get(), std::chrono::steady_clock::now()), 0);  // free: not counted
  // Without this unlock the blocking flock on holder below would wait forever on this same thread.
  ASSERT_EQ(::flock(waiter.get(), LOCK_UN), 0);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  EXPECT_EQ(fs::lock_exclusive_until(waiter.get(), std::chrono::steady_clock::now()), EWOULDBLOCK);
  EXPECT_EQ(counted(Counter::lock_waits_found_held), before + 1);
}

TEST_F(TestHooksTest, ARaceSetByATestRunsAtItsPointUntilCleared) {
  int ran = 0;
  set_race(Race::templates_save, [&] { ++ran; });
  race_point(Race::file_save);
  race_point(Race::templates_save);
  // The callback holds a reference to the local ran, so it must not stay set after the test
  // returns.
  set_race(Race::templates_save, {});
  race_point(Race::templates_save);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace tarvo::test_hooks
