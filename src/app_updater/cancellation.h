// Cancellation of the updater's network waits.
//
// A Cancellation is shared by the updater's state and the download it
// belongs to; cancel_app_update cancels it from the thread that delivers
// the command. Every network wait of the updater goes through cancellable(),
// which registers a wake-up on the token before it tests the flag, so a
// cancellation that lands between the test and the wait is not lost, and
// which tests the flag again when the wait completes, so a cancellation
// always wins over a value or an error that completes at the same moment.
//
//   auto token = std::make_shared<Cancellation>();
//   auto response = TRY(cancellable<http::Response>(*token, [&] { client.wake(); },
//       [&](const http::StopCheck& stop) { return client.get(url, {}, stop); }));
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>

#include "support/http.h"
#include "support/result.h"

namespace tarvo::app_updater {

// The error text of a cancelled wait; finish() recognises exactly it.
inline constexpr std::string_view kCancelled = "Download cancelado.";

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Sets the flag once and wakes every waiter; later calls change nothing.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

  // Blocks until the token is cancelled or `timeout` passes; true when
  // cancelled.
  bool wait_for(std::chrono::milliseconds timeout) const;

  // Keeps `wake` registered while it lives; cancel() calls it.
  class Subscription {
   public:
    Subscription(Subscription&&) = delete;
    ~Subscription();

   private:
    friend class Cancellation;
    Subscription(const Cancellation& token, std::list<std::function<void()>>::iterator it) : token_(token), it_(it) {}
    const Cancellation& token_;
    std::list<std::function<void()>>::iterator it_;
  };
  [[nodiscard]] Subscription subscribe(std::function<void()> wake) const;

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable std::list<std::function<void()>> wakers_;
};

// One network wait: runs until its value or error is ready, or breaks off
// with a failure once `stop` holds after a wake-up.
template <class T>
using NetworkWait = std::function<Result<T>(const http::StopCheck& stop)>;

// Runs `wait` bound to `token`; `wake` interrupts the wait so it polls its
// stop check. A cancellation before, during or at the end of the wait
// answers kCancelled, discarding whatever the wait produced; otherwise the
// wait's value or error text passes unchanged.
template <class T>
Result<T> cancellable(const Cancellation& token, std::function<void()> wake, const NetworkWait<T>& wait) {
  auto subscription = token.subscribe(std::move(wake));
  if (token.cancelled()) return fail(kCancelled);
  auto outcome = wait([&token] { return token.cancelled(); });
  if (token.cancelled()) return fail(kCancelled);
  return outcome;
}

}  // namespace tarvo::app_updater
