/*
 * Polls flock without blocking until the lock is taken, another error occurs or the deadline
 * passes. The result is 0 or an errno value, EWOULDBLOCK meaning time ran out.
 */
#include "support/kernel_lock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "support/test_hooks.h"

namespace tarvo::fs {

LockDeadline lock_deadline(std::chrono::milliseconds wait) {
  const auto shortened = test_hooks::positive(test_hooks::Hook::lock_wait_ms);
  return std::chrono::steady_clock::now() + (shortened ? std::chrono::milliseconds(*shortened) : wait);
}

namespace {

int lock_until(int fd, int operation, LockDeadline deadline, std::chrono::milliseconds interval) {
  bool counted = false;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return err;
    // Counts a contended call once, however many times it polls.
    if (!counted) {
      test_hooks::count(test_hooks::Counter::lock_waits_found_held);
      counted = true;
    }
    const auto now = std::chrono::steady_clock::now();
    // Checked only after an attempt, so a deadline already past still gets one try.
    if (now >= deadline) return EWOULDBLOCK;
    // With 20 ms left and a 50 ms interval this sleeps 20 ms, then tries once more.
    std::this_thread::sleep_until(std::min<LockDeadline>(now + interval, deadline));
  }
}

}  // namespace

int lock_exclusive_until(int fd, LockDeadline deadline, std::chrono::milliseconds interval) {
  return lock_until(fd, LOCK_EX, deadline, interval);
}

int lock_shared_until(int fd, LockDeadline deadline, std::chrono::milliseconds interval) {
  return lock_until(fd, LOCK_SH, deadline, interval);
}

}  // namespace tarvo::fs
