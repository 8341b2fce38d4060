/*
 * Runs waits under a cancellation token and checks that a cancellation outranks whatever the wait
 * returned. The wrapper takes the token, a wake function and a poll function, which is given a
 * stop check. Cancelling calls the wake function, so a blocked poll can look again, see the stop
 * check and return.
 */
#include "app_updater/cancellation.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarvo::app_updater {
namespace {

TEST(CancellationTest, AValueOrAnErrorPassesWhileNotCancelled) {
  const Cancellation token;
  EXPECT_EQ(cancellable<int>(
                token, [] {}, [](const http::StopCheck&) -> Result<int> { return 7; }),
            7);
  EXPECT_EQ(cancellable<int>(
                token, [] {}, [](const http::StopCheck&) -> Result<int> { return fail("boom"); })
                .error(),
            "boom");
}

TEST(CancellationTest, ACancelledTokenEndsTheWaitBeforeItStarts) {
  Cancellation token;
  token.cancel();
  bool polled = false;
  auto outcome = cancellable<int>(
      token, [] {},
      [&](const http::StopCheck&) -> Result<int> {
        polled = true;
        return 1;
      });
  EXPECT_EQ(outcome.error(), kCancelled);
  EXPECT_FALSE(polled);
}

TEST(CancellationTest, ACancellationAtCompletionWinsOverTheValueAndTheError) {
  // Values and errors leave the poll by different returns, so both are tried against a token
  // cancelled inside the poll.
  for (bool with_error : {false, true}) {
    Cancellation token;
    auto outcome = cancellable<std::string>(
        token, [] {},
        [&](const http::StopCheck&) -> Result<std::string> {
          token.cancel();  // lands as the chunk (or the network error) completes
          if (with_error) return fail("connection reset");
          return std::string("chunk");
        });
    EXPECT_EQ(outcome.error(), kCancelled) << with_error;
  }
}

TEST(CancellationTest, ACancellationWakesAWaitInProgress) {
  Cancellation token;
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;
  bool waiting = false;
  // Holds the cancellation back until the poll has set waiting, so it lands during the wait and
  // not before it.
  std::thread canceller([&] {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return waiting; });
    // The wake function locks this same mutex, so it must be free before cancel() runs.
    lock.unlock();
    token.cancel();
  });
  auto outcome = cancellable<int>(
      token,
      [&] {
        std::lock_guard lock(mutex);
        woken = true;
        cv.notify_all();
      },
      [&](const http::StopCheck& stop) -> Result<int> {
        std::unique_lock lock(mutex);
        waiting = true;
        cv.notify_all();
        // The predicate also keeps the poll asleep through the notification meant for the
        // canceller, since both sides share one condition variable.
        cv.wait(lock, [&] { return woken; });  // a network wait that never completes by itself
        if (stop()) return fail("stopped");
        return 1;
      });
  canceller.join();
  EXPECT_EQ(outcome.error(), kCancelled);
}

TEST(CancellationTest, CancellingTwiceOrWithoutWaitersOnlySetsTheFlag) {
  Cancellation token;
  int wakes = 0;
  {
    // The inner scope ends the subscription, so the second cancel has a subscriber and the third
    // has none.
    auto subscription = token.subscribe([&] { ++wakes; });
    token.cancel();
    token.cancel();
  }
  token.cancel();
  EXPECT_TRUE(token.cancelled());
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(token.wait_for(std::chrono::milliseconds(0)));
  const Cancellation fresh;
  EXPECT_FALSE(fresh.wait_for(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace tarvo::app_updater
