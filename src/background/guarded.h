// A value behind a mutex that remembers a fault: when code holding the lock
// leaves by an exception, the value is marked poisoned for good, and every
// later holder sees it. The agent registry reports a poisoned lock with its
// own texts instead of trusting a half-updated map.
//
//   Guarded<SessionMap> sessions;
//   auto held = sessions.lock();
//   if (held.poisoned()) return fail(kSessionsUnavailable);
//   held->erase(generation);
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace tarvo::background {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    explicit Lock(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }

    bool poisoned() const { return owner_->poisoned_.load(); }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Lets the lock go before the end of the scope.
    void unlock() {
      if (lock_.owns_lock()) lock_.unlock();
    }

   private:
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Always locks; the holder checks poisoned().
  Lock lock() { return Lock(*this); }
  void poison() { poisoned_ = true; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tarvo::background
