// Bounded thread pools: a thread is started whenever no idle thread can
// take a job, up to the pool's limit, and idle threads end after a while.
// A job that finds every thread busy at the limit is refused at once, so a
// flood of calls answers kPoolFull instead of piling up threads or waiting
// in a queue that never drains.
//
// Two process-wide pools exist: one for command tasks (which run their
// handlers, blocking work included, on their own thread) and one for the
// jobs of background::run, so those jobs never occupy command threads.
//
//   Pool pool(2);                          // tests: a small limit
//   if (!pool.submit(job)) return fail(kPoolFull);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tarvo::background {

inline constexpr const char* kPoolFull = "Muitas operações em andamento; tente novamente em instantes.";

// Far above what the window or the headless tool run at once, as many as an
// asynchronous runtime lets its blocking pool grow to: reached only by a
// runaway caller.
inline constexpr size_t kTaskThreads = 512;
inline constexpr size_t kBlockingThreads = 512;

class Pool {
 public:
  explicit Pool(size_t max_threads, std::chrono::milliseconds idle = std::chrono::seconds(10));
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Lets every queued and running job finish and waits for the threads to end.
  ~Pool();

  // Runs `job` on a thread of this pool; false, with `job` dropped, when
  // every thread is busy and the pool is at its limit.
  [[nodiscard]] bool submit(std::function<void()> job);

 private:
  void worker();

  const size_t max_threads_;
  const std::chrono::milliseconds idle_time_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  size_t threads_ = 0;
  bool closing_ = false;
};

// The process-wide pools (never destroyed).
Pool& task_pool();
Pool& blocking_pool();

// Runs `job` on the blocking pool; false when it is full.
[[nodiscard]] bool spawn_blocking(std::function<void()> job);

}  // namespace tarvo::background
