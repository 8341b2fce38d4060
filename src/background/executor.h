// How one command's blocking work runs, as its declaration says: plainly,
// under the family's operation lock, or with the command's own join-failure
// text. The work runs on the calling thread, the command's own task, so a
// call holds one thread and never parks it waiting on another. The registry
// runs ordinary handlers through it and hands it to staged handlers, whose
// first step runs before the blocking part goes through `run`:
//
//   Result<Json> install(Call& call) {
//     TRYV(state.begin());                                   // before the lock
//     auto done = call.executor().run([=] { return work(); });  // declared lock and fault text
//     ...
//   }
#pragma once

#include <string>
#include <string_view>

#include "background/background.h"

namespace tarvo::background {

class Executor {
 public:
  // One job; a fault answers kJoinFailurePrefix and the cause.
  static Executor pool() { return Executor(nullptr, kJoinFailurePrefix); }
  // A job under `lock` (see serialised).
  static Executor serial(OperationLock& lock) { return Executor(&lock, kJoinFailurePrefix); }
  // A job whose fault answers `prefix` and the cause (the cause alone when empty).
  static Executor own_task(std::string_view prefix) { return Executor(nullptr, prefix); }

  // Runs `job` on the calling thread and answers its outcome.
  template <class F>
  auto run(F job) const -> decltype(job()) {
    using R = decltype(job());
    using T = typename R::value_type;
    std::function<R()> body(std::move(job));
    if (lock_) body = serialised<R>(*lock_, std::move(body));
    return run_catching<T>(next_task_number(), body, std::string(prefix_));
  }

  OperationLock* lock() const { return lock_; }
  std::string_view prefix() const { return prefix_; }

 private:
  Executor(OperationLock* lock, std::string_view prefix) : lock_(lock), prefix_(prefix) {}
  OperationLock* lock_;
  std::string_view prefix_;
};

}  // namespace tarvo::background
