#include "background/pool.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testlib/test_env.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::background {
namespace {

using namespace std::chrono_literals;

// Every wait is bounded, so a pool that serialises jobs fails the test
// instead of hanging it.
constexpr auto kPatience = 20s;

// True while thread `tid` of this process sleeps in a timed futex wait
// (FUTEX_WAIT_BITSET, as a condition variable's wait_for makes): for the
// pool's idle worker, that it is back on its condition variable, counted as
// idle. /proc/<tid>/syscall reads "<number> <arg1> <arg2> ..." in hex.
bool in_timed_futex_wait(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string address, operation;
  if (!(file >> number >> address >> operation) || number != SYS_futex) return false;
  constexpr unsigned long kWaitBitset = 9, kFlags = 128 | 256;  // FUTEX_PRIVATE_FLAG, FUTEX_CLOCK_REALTIME
  return (std::stoul(operation, nullptr, 16) & ~kFlags) == kWaitBitset;
}

// Parkings begun and ended, counted: a handler stays until the parking that
// sent it has ended. A single flag that each parking set back to "stay"
// could hold a worker of the previous parking that had not yet seen its
// release, for good.
std::atomic<bool> parked{false};
std::atomic<unsigned> parkings_begun{0};
std::atomic<unsigned> parkings_ended{0};

void park_here(int) {
  const unsigned mine = parkings_begun.load();
  parked.store(true);
  const timespec nap{0, 1'000'000};
  while (parkings_ended.load() < mine) nanosleep(&nap, nullptr);
}

// Holds the one idle worker of a pool of the test's own still while the
// test submits: a woken worker that has not run yet is exactly the moment
// at which the pool must not count it as free for a second job. The worker
// is stopped in a signal handler and let go when this ends.
//
// The pool must have no other thread waiting for work. A worker stopped
// inside its condition-variable wait keeps its place in glibc's waiter
// group, and a notify that has to open the next group (because another
// thread waits too) blocks until every waiter of the old group has left:
// with the pool's lock held and the test not yet at the release, for ever.
class ParkedWorker {
 public:
  explicit ParkedWorker(Pool& pool) {
    // Leave one worker idle, waiting for work, and learn which thread it is.
    std::promise<pid_t> tid;
    EXPECT_TRUE(pool.submit([&] { tid.set_value(static_cast<pid_t>(::syscall(SYS_gettid))); }));
    tid_ = tid.get_future().get();
    // Waits for the worker to be back on the pool's condition variable; a
    // signal taken before that would stop it outside the wait, or holding
    // the pool's lock.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!in_timed_futex_wait(tid_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(in_timed_futex_wait(tid_)) << "the worker never went back to waiting";

    struct sigaction action {};
    action.sa_handler = park_here;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR2, &action, &previous_);
    parked = false;
    ticket_ = ++parkings_begun;
    ::syscall(SYS_tgkill, ::getpid(), tid_, SIGUSR2);
    const auto parking = std::chrono::steady_clock::now() + kPatience;
    while (!parked.load() && std::chrono::steady_clock::now() < parking) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(parked.load()) << "the worker never took the signal";
  }
  ~ParkedWorker() { release(); }
  void release() {
    if (released_) return;
    released_ = true;
    parkings_ended.store(ticket_);
    ::sigaction(SIGUSR2, &previous_, nullptr);
  }

 private:
  pid_t tid_ = 0;
  unsigned ticket_ = 0;
  struct sigaction previous_ {};
  bool released_ = false;
};

// A meeting point for `count` jobs: each arrives and waits for the others,
// all of them until one shared moment at most.
class Gathering {
 public:
  explicit Gathering(int count) : missing_(count) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--missing_ == 0) cv_.notify_all();
    return cv_.wait_until(lock, until_, [this] { return missing_ <= 0; });
  }

 private:
  const std::chrono::steady_clock::time_point until_ = std::chrono::steady_clock::now() + kPatience;
  std::mutex mutex_;
  std::condition_variable cv_;
  int missing_;
};

TEST(Pool, AJobWaitingForALaterJobDoesNotDeadlock) {
  Pool pool(kBlockingThreads);
  // Shared, so that jobs still queued when a failing test returns stay valid.
  struct State {
    std::promise<void> later_ran;
    std::shared_future<void> later = later_ran.get_future().share();
    std::promise<bool> first_saw_it;
  };
  auto state = std::make_shared<State>();
  auto seen = state->first_saw_it.get_future();
  {
    ParkedWorker idle(pool);
    EXPECT_TRUE(pool.submit(
        [state] { state->first_saw_it.set_value(state->later.wait_for(kPatience) == std::future_status::ready); }));
    EXPECT_TRUE(pool.submit([state] { state->later_ran.set_value(); }));
  }
  ASSERT_EQ(seen.wait_for(kPatience + 5s), std::future_status::ready);
  EXPECT_TRUE(seen.get()) << "the second job waited behind the first";
}

TEST(Pool, JobsThatAllWaitForEachOtherAllComplete) {
  constexpr int kJobs = 8;
  Pool pool(kBlockingThreads);
  auto gathering = std::make_shared<Gathering>(kJobs);
  std::vector<std::future<bool>> results;
  {
    ParkedWorker idle(pool);
    for (int i = 0; i < kJobs; ++i) {
      auto result = std::make_shared<std::promise<bool>>();
      results.push_back(result->get_future());
      EXPECT_TRUE(pool.submit([gathering, result] { result->set_value(gathering->arrive_and_wait()); }));
    }
  }
  const auto until = std::chrono::steady_clock::now() + kPatience + 5s;
  for (auto& done : results) {
    ASSERT_EQ(done.wait_until(until), std::future_status::ready);
    EXPECT_TRUE(done.get());
  }
}

// A gate that jobs wait at until the test opens it (or patience runs out).
struct Gate {
  std::promise<void> opening;
  std::shared_future<void> opened = opening.get_future().share();
  void wait() const { opened.wait_for(kPatience); }
};

// A pool at its limit refuses the next job at once, without running it, and
// takes jobs again once its running ones end; a refused job is not kept and
// run later.
TEST(Pool, AFullPoolRefusesAtOnceAndTakesJobsAgainWhenTheyEnd) {
  for (const size_t limit : {size_t{1}, size_t{3}}) {
    Pool pool(limit);
    auto gate = std::make_shared<Gate>();
    std::atomic<int> started{0}, refused_ran{0};
    for (size_t i = 0; i < limit; ++i) {
      ASSERT_TRUE(pool.submit([gate, &started] {
        ++started;
        gate->wait();
      }));
    }
    EXPECT_FALSE(pool.submit([&refused_ran] { ++refused_ran; })) << "limit " << limit;
    gate->opening.set_value();

    std::promise<void> later_ran;
    auto later = later_ran.get_future();
    ASSERT_TRUE(testing::eventually([&] { return pool.submit([&later_ran] { later_ran.set_value(); }); }))
        << "the pool never took a job again, limit " << limit;
    ASSERT_EQ(later.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(started.load(), static_cast<int>(limit));
    EXPECT_EQ(refused_ran.load(), 0);
  }
}

}  // namespace
}  // namespace tarvo::background
