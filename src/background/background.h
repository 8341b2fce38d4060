// Background executors: run one blocking job on the blocking pool and wait
// for its outcome. Commands do not come here: their handlers run on their
// own task thread (see executor.h); these serve callers that must not do
// the work themselves.
//
//   Result<Json> r = background::run([=] { return list_files(root); });
//   Result<Json> s = background::run_serial(SKILL_OPERATIONS, [=] { ... });
//
// A job's own error text passes unchanged. An exception escaping a job is a
// fault: the caller gets "não foi possível concluir a tarefa em segundo
// plano: task N panicked with message \"...\"", and under run_serial the
// family's lock is poisoned for the rest of the process. A full pool answers
// kPoolFull without running the job.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>

#include "background/pool.h"
#include "support/result.h"

namespace tarvo::background {

inline constexpr const char* kJoinFailurePrefix = "não foi possível concluir a tarefa em segundo plano: ";
inline constexpr const char* kPoisonedOperationLock = "o gerenciador local ficou indisponível";

// A process-wide lock that only orders jobs of one family; poisoned for good
// when a job holding it ends by a fault. Its name is how --describe names
// the lock a command declaration holds; `unavailable` is the answer once it
// is poisoned.
//
//   inline background::OperationLock SKILL_OPERATIONS{"SKILL_OPERATIONS"};
class OperationLock {
 public:
  explicit constexpr OperationLock(std::string_view name, std::string_view unavailable = kPoisonedOperationLock)
      : name_(name), unavailable_(unavailable) {}
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;

  std::string_view name() const { return name_; }
  std::string_view unavailable_text() const { return unavailable_; }
  std::mutex& mutex() { return mutex_; }
  bool poisoned() const { return poisoned_.load(); }
  void poison() { poisoned_.store(true); }

 private:
  std::string_view name_;
  std::string_view unavailable_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// Number given to the next blocking task (1, 2, ...), as the runtime would.
uint64_t next_task_number();

// "task N panicked with message \"...\"" (escaped) or "task N panicked".
std::string panic_cause(uint64_t task, std::exception_ptr fault);

// Runs `job` (returning Result<T>) as task `task` on the calling thread and
// turns an escaping exception into the join-failure text. `on_fault` runs
// before the text is returned (used to poison a lock). Shared by the
// executors and the subsystems' own blocking tasks.
template <class T>
Result<T> run_catching(uint64_t task, const std::function<Result<T>()>& job, const std::string& prefix,
                       const std::function<void()>& on_fault = {}) {
  try {
    return job();
  } catch (...) {
    if (on_fault) on_fault();
    return fail(prefix + panic_cause(task, std::current_exception()));
  }
}

// `job` behind `lock`, taken on the thread that runs it; a poisoned lock
// answers its unavailable text without running the job, and a fault in the
// job poisons it.
template <class R>
std::function<R()> serialised(OperationLock& lock, std::function<R()> job) {
  return [&lock, job = std::move(job)]() -> R {
    std::unique_lock guard(lock.mutex());
    if (lock.poisoned()) return fail(std::string(lock.unavailable_text()));
    try {
      return job();
    } catch (...) {
      lock.poison();
      throw;
    }
  };
}

// Runs `job` on the blocking pool and waits for it. `prefix` is the text
// put before the cause of a fault.
template <class T>
Result<T> run_with_prefix(std::function<Result<T>()> job, std::string prefix) {
  const uint64_t task = next_task_number();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  const bool taken = spawn_blocking([promise, job = std::move(job), task, prefix = std::move(prefix)]() mutable {
    promise->set_value(run_catching<T>(task, job, prefix));
  });
  if (!taken) return fail(kPoolFull);
  return future.get();
}

template <class F>
auto run(F job) -> decltype(job()) {
  using R = decltype(job());
  using T = typename R::value_type;
  return run_with_prefix<T>(std::function<R()>(std::move(job)), kJoinFailurePrefix);
}

// Takes `lock` on the pool thread first; a poisoned lock answers its
// unavailable text without running the job.
template <class F>
auto run_serial(OperationLock& lock, F job) -> decltype(job()) {
  using R = decltype(job());
  using T = typename R::value_type;
  return run_with_prefix<T>(serialised<R>(lock, std::function<R()>(std::move(job))), kJoinFailurePrefix);
}

}  // namespace tarvo::background
