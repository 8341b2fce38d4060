/*
 * Ends waits through one atomic flag, with a mutex guarding the list of wake-ups.
 */
#include "app_updater/cancellation.h"

namespace tarvo::app_updater {

void Cancellation::cancel() {
  if (cancelled_.exchange(true)) return;
  // Locking after the flag is set means a waiter between its test and its sleep is still notified.
  // Wake-ups run under this lock, so they must not subscribe or unsubscribe on this token.
  std::lock_guard lock(mutex_);
  cv_.notify_all();
  for (const auto& wake : wakers_) wake();
}

bool Cancellation::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return cancelled_.load(); });
}

Cancellation::Subscription Cancellation::subscribe(std::function<void()> wake) const {
  std::lock_guard lock(mutex_);
  wakers_.push_front(std::move(wake));
  return Subscription(*this, wakers_.begin());
}

Cancellation::Subscription::~Subscription() {
  std::lock_guard lock(token_.mutex_);
  token_.wakers_.erase(it_);
}

}  // namespace tarvo::app_updater
