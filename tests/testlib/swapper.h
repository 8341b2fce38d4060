// A swapper for race tests: a thread that exchanges two entries with
// renameat2(RENAME_EXCHANGE) over and over (one atomic step each time, so
// each name always exists) while the test acts on one of them, as a hostile
// process could between a check by name and the act that follows it.
//
//   testing::swap_while(project / ".vund", project / "swap", [&] {
//     for (int i = 0; i < 300; ++i) (void)save(...);
//   });
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvo::testing {

// Runs `body` while the entries `a` and `b` are swapped, at most `swaps`
// times; the swapping stops when `body` returns.
inline void swap_while(const std::filesystem::path& a, const std::filesystem::path& b,
                       const std::function<void()>& body, int swaps = 200000) {
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; i < swaps && !stop.load(); ++i) {
      ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
  });
  body();
  stop = true;
  swapper.join();
}

// A swapper that the test can hold still with each entry in its own place,
// for a step that must go through whatever the swaps before it left, and let
// go again. Stopped (each entry in its own place) when it goes out of scope.
//
//   testing::Swapper swapper(real, link);
//   ... racing steps ...
//   swapper.hold();   // returns once `real` is itself again
//   EXPECT_TRUE(step());
//   swapper.release();
class Swapper {
 public:
  Swapper(std::filesystem::path a, std::filesystem::path b)
      : a_(std::move(a)), b_(std::move(b)), thread_([this] { run(); }) {}
  ~Swapper() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.wait(lock, [&] { return still_; });
  }
  // Returns once the swapper has seen it, so that a hold() right after it
  // is not lost while the swapper still sleeps.
  void release() {
    std::unique_lock lock(mutex_);
    held_ = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !still_; });
  }

 private:
  void run() {
    bool swapped = false;  // each exchange that is made turns the two round
    std::unique_lock lock(mutex_);
    while (true) {
      if (held_ || stop_) {
        if (swapped && exchange()) swapped = false;
        if (swapped) continue;  // an exchange refused for a moment is tried again
        if (stop_) return;
        still_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_ || stop_; });
        still_ = false;
        changed_.notify_all();
        continue;
      }
      lock.unlock();
      if (exchange()) swapped = !swapped;
      lock.lock();
    }
  }
  bool exchange() { return ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0; }

  std::filesystem::path a_, b_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool still_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarvo::testing
