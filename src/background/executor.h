// How one command's blocking work runs, as its declaration says: one job on
// the blocking pool, a job under the family's operation lock, or a task with
// the command's own join-failure text. The registry runs ordinary handlers
// through it and hands it to staged handlers, whose first step runs on the
// command's task and whose blocking part goes through `run`:
//
//   Result<Json> install(Call& call) {
//     TRYV(state.begin());                                   // on the command's task
//     auto done = call.executor().run([=] { return work(); });  // declared class, lock, prefix
//     ...
//   }
#pragma once

#include <string>
#include <string_view>

#include "background/background.h"

namespace tarvo::background {

class Executor {
 public:
  // One job on the blocking pool; a fault answers kJoinFailurePrefix and the cause.
  static Executor pool() { return Executor(nullptr, kJoinFailurePrefix); }
  // A job under `lock` (see run_serial).
  static Executor serial(OperationLock& lock) { return Executor(&lock, kJoinFailurePrefix); }
  // A task whose fault answers `prefix` and the cause (the cause alone when empty).
  static Executor own_task(std::string_view prefix) { return Executor(nullptr, prefix); }

  template <class F>
  auto run(F job) const -> decltype(job()) {
    if (lock_) return run_serial(*lock_, std::move(job));
    using R = decltype(job());
    using T = typename R::value_type;
    return run_with_prefix<T>(std::function<R()>(std::move(job)), std::string(prefix_));
  }

  OperationLock* lock() const { return lock_; }
  std::string_view prefix() const { return prefix_; }

 private:
  Executor(OperationLock* lock, std::string_view prefix) : lock_(lock), prefix_(prefix) {}
  OperationLock* lock_;
  std::string_view prefix_;
};

}  // namespace tarvo::background
