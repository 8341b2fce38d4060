#include "support/kernel_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>

#include "support/fd.h"

namespace tarvo::fs {
namespace {

// Two open descriptions of one file, as two processes hold it: shared
// holders keep each other company, an exclusive one keeps both kinds out.
TEST(KernelLock, SharedAndExclusiveWaitsMeetTheOtherHolder) {
  struct Case {
    int held;  // the other holder's flock, 0 for none
    bool shared;
    int answer;
  };
  const Case cases[] = {
      {0, true, 0},
      {0, false, 0},
      {LOCK_SH, true, 0},
      {LOCK_SH, false, EWOULDBLOCK},
      {LOCK_EX, true, EWOULDBLOCK},
      {LOCK_EX, false, EWOULDBLOCK},
  };
  for (const auto& c : cases) {
    const Fd holder(::memfd_create("lock", MFD_CLOEXEC));
    ASSERT_TRUE(holder);
    const Fd waiter(::open(("/proc/self/fd/" + std::to_string(holder.get())).c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(waiter);
    if (c.held != 0) {
      ASSERT_EQ(::flock(holder.get(), c.held), 0);
    }
    const auto now = std::chrono::steady_clock::now();
    const int answer = c.shared ? lock_shared_until(waiter.get(), now) : lock_exclusive_until(waiter.get(), now);
    EXPECT_EQ(answer, c.answer) << "held " << c.held << (c.shared ? ", shared wait" : ", exclusive wait");
  }
}

}  // namespace
}  // namespace tarvo::fs
