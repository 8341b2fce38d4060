#include "background/pool.h"

#include <system_error>
#include <thread>

namespace tarvo::background {

Pool::Pool(size_t max_threads, std::chrono::milliseconds idle) : max_threads_(max_threads), idle_time_(idle) {}

Pool::~Pool() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  cv_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

// Every queued job needs an idle thread of its own: an idle thread that was
// woken but has not taken its job yet is already spoken for, so a job
// submitted right after another starts a thread instead of waiting behind it.
bool Pool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  const bool idle_free = queue_.size() < idle_;
  if (!idle_free && threads_ >= max_threads_) return false;
  queue_.push_back(std::move(job));
  if (idle_ > 0) cv_.notify_one();
  if (idle_free) return true;
  ++threads_;
  try {
    std::thread([this] { worker(); }).detach();
  } catch (const std::system_error&) {
    // The system refused a thread: as full as at the limit.
    --threads_;
    queue_.pop_back();
    return false;
  }
  return true;
}

void Pool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queue_.empty()) {
      if (closing_) break;
      ++idle_;
      const bool woke = cv_.wait_for(lock, idle_time_, [this] { return !queue_.empty() || closing_; });
      --idle_;
      if (!woke) break;
    }
    if (queue_.empty()) {
      // The last thing this thread touches is the pool: a closing pool may
      // be destroyed as soon as the count reaches zero.
      if (--threads_ == 0) ended_.notify_all();
      return;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

// Leaked on purpose: detached workers may outlive static destruction.
Pool& task_pool() {
  static Pool* pool = new Pool(kTaskThreads);
  return *pool;
}
Pool& blocking_pool() {
  static Pool* pool = new Pool(kBlockingThreads);
  return *pool;
}

bool spawn_blocking(std::function<void()> job) { return blocking_pool().submit(std::move(job)); }

}  // namespace tarvo::background
