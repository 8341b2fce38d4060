// Waiting for a kernel lock (flock) that another of Tarvo's processes may
// hold. A holder that died has let go (the kernel drops its locks), but one
// that is alive and stuck (stopped, frozen in a debugger, waiting on a hung
// child) would keep a blocking wait, and the worker running it, for ever.
// So no wait here blocks: the lock is tried, and tried again every
// interval, until a deadline each caller sets from what its own holders
// legitimately take.
//
//   const int err = fs::lock_exclusive_until(fd.get(), fs::lock_deadline(kStoreLockWait));
//   if (err == EWOULDBLOCK) return fail(kStoreBusy);  // still held at the deadline
//   if (err != 0) ...                                  // the file system knows no such lock
#pragma once

#include <chrono>

namespace tarvo::fs {

using LockDeadline = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kLockPollInterval{20};

// The deadline `wait` from now. A build with test hooks lets a test shorten
// every such wait (lock_wait_ms).
LockDeadline lock_deadline(std::chrono::milliseconds wait);

// Takes the exclusive flock on `fd`: 0 once held; EWOULDBLOCK when another
// holder still has it at `deadline` (tried once even when that has passed);
// any other errno of flock at once. A wait that finds the lock held is
// counted for the tests (test_hooks::Counter::lock_waits_found_held, in
// builds with test hooks): one that polls leaves no waiter in the kernel's
// table of locks.
int lock_exclusive_until(int fd, LockDeadline deadline, std::chrono::milliseconds interval = kLockPollInterval);

// The same for the shared flock, which holders of the exclusive one keep
// out and other shared holders do not.
int lock_shared_until(int fd, LockDeadline deadline, std::chrono::milliseconds interval = kLockPollInterval);

}  // namespace tarvo::fs
