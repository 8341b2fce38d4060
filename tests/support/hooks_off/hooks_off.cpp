// Linked with the hook module compiled as a build without test hooks
// compiles it (tests/support/CMakeLists.txt): whatever the environment says,
// no hook is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>

#include <string>

#include "support/fd.h"
#include "support/kernel_lock.h"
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

// Only tests read how many lock waits found their lock held: a build
// without hooks keeps no such count.
TEST(TestHooksOff, ALockWaitFoundHeldIsNotCounted) {
  // Two opens of one file that no folder holds: two holders of its flock.
  const Fd holder(::memfd_create("lock", MFD_CLOEXEC));
  ASSERT_TRUE(holder);
  const Fd waiter(::open(("/proc/self/fd/" + std::to_string(holder.get())).c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(waiter);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  EXPECT_EQ(fs::lock_exclusive_until(waiter.get(), std::chrono::steady_clock::now()), EWOULDBLOCK);
  EXPECT_EQ(counted(Counter::lock_waits_found_held), 0u);
}

// Nothing a test sets between a save's look and its rename runs there.
TEST(TestHooksOff, ARaceSetByATestIsNeverRun) {
  bool ran = false;
  set_race(Race::file_save, [&] { ran = true; });
  race_point(Race::file_save);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarvo::test_hooks
