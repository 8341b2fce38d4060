// Tests of an operation that must wait for a kernel lock (flock) that
// another process holds: whether something has started waiting for a lock
// since the watch was made. The waits poll (support/kernel_lock.h), which
// leaves no waiter in the kernel's table of locks, so the watch reads their
// count instead, which builds with test hooks (every test build) keep.
//
//   Fd other(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
//   ::flock(other.get(), LOCK_EX);
//   const testing::LockWaitWatch watch;
//   std::thread next([&] { answer = call(...); });
//   EXPECT_TRUE(watch.waited());
//
// A watch made with Counter::sqlite_waits_found_busy watches the database's
// waits for another connection's lock in the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "support/test_hooks.h"

namespace tarvo::testing {

class LockWaitWatch {
 public:
  explicit LockWaitWatch(test_hooks::Counter counter = test_hooks::Counter::lock_waits_found_held)
      : counter_(counter), before_(found_held()) {}

  // True once a wait that began after the watch was made has found its lock
  // held, false when none has after `patience`.
  bool waited(std::chrono::seconds patience = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (found_held() > before_) return true;
      // The count has no event to wait on: it is read again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  uint64_t found_held() const { return test_hooks::counted(counter_); }
  test_hooks::Counter counter_;
  uint64_t before_;
};

}  // namespace tarvo::testing
