#include "background/pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tarvo::background {

// Threads are created on demand and end after kIdle without work, like the
// blocking pool of an asynchronous runtime: a job never waits for a thread.
class Pool {
 public:
  // Every queued job needs an idle thread of its own: an idle thread that
  // was woken but has not taken its job yet is already spoken for, so a job
  // submitted right after another starts a thread instead of waiting behind it.
  void submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(job));
    if (idle_ > 0) cv_.notify_one();
    if (queue_.size() <= idle_) return;
    ++threads_;
    std::thread([this] { worker(); }).detach();
  }

 private:
  static constexpr auto kIdle = std::chrono::seconds(10);

  void worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        const bool woke = cv_.wait_for(lock, kIdle, [this] { return !queue_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  size_t threads_ = 0;
};

namespace {
// Leaked on purpose: detached workers may outlive static destruction.
Pool& task_pool() {
  static Pool* pool = new Pool;
  return *pool;
}
Pool& blocking_pool() {
  static Pool* pool = new Pool;
  return *pool;
}
}  // namespace

void spawn_task(std::function<void()> task) { task_pool().submit(std::move(task)); }
void spawn_blocking(std::function<void()> job) { blocking_pool().submit(std::move(job)); }

}  // namespace tarvo::background
