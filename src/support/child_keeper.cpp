#include "support/child_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "support/fd.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::process::keeper {

namespace {

// One change to the list, written whole (well under PIPE_BUF, so records of
// concurrent writers never interleave).
struct Record {
  int32_t listed;  // 1: watch, 0: forget
  int32_t target;
};

// ---- The keeper process ---------------------------------------------------
//
// A fork of a process with many threads: until it exits it may only make
// async-signal-safe calls. It makes raw system calls only, so no library
// wrapper (nor a sanitizer's interceptor) can reach for a lock that some
// other thread of ours held at the fork, and it allocates nothing.

constexpr size_t kMostTargets = 8192;
constexpr long kLookMs = 20;

// The keeper's list; in our own process it is never touched.
pid_t listed_targets[kMostTargets];

void raw_sleep_ms(long ms) {
  const timespec pause{0, ms * 1'000'000};
  syscall(SYS_nanosleep, &pause, nullptr);
}

bool raw_signal(pid_t target, int sig) { return syscall(SYS_kill, target, sig) == 0; }

void close_range_raw(long first, long last) {
  if (first > last) return;
  if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) == 0) return;
  // Kernels before 5.9: one by one, up to the descriptor limit.
  rlimit limit{};
  const long most = syscall(SYS_getrlimit, RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(limit.rlim_cur) : 1024;
  for (long fd = first; fd <= last && fd < most && fd < (1 << 20); ++fd) syscall(SYS_close, fd);
}

// Closes every descriptor but `a` and `b`.
void close_all_but(int a, int b) {
  const long low = a < b ? a : b;
  const long high = a < b ? b : a;
  close_range_raw(0, low - 1);
  close_range_raw(low + 1, high - 1);
  close_range_raw(high + 1, static_cast<long>(~0u));
}

size_t apply(const Record& record, size_t count) {
  if (record.listed) {
    if (count < kMostTargets) listed_targets[count++] = record.target;
    return count;
  }
  for (size_t i = 0; i < count; ++i) {
    if (listed_targets[i] == record.target) {
      listed_targets[i] = listed_targets[--count];
      break;
    }
  }
  return count;
}

void end_listed(size_t count) {
  for (size_t i = 0; i < count; ++i) raw_signal(listed_targets[i], SIGTERM);
  for (long waited = 0; waited < kKeeperGrace.count(); waited += kLookMs) {
    bool any = false;
    for (size_t i = 0; i < count && !any; ++i) any = raw_signal(listed_targets[i], 0);
    if (!any) return;
    raw_sleep_ms(kLookMs);
  }
  for (size_t i = 0; i < count; ++i) raw_signal(listed_targets[i], SIGKILL);
}

// `ready` gets one byte once nothing of ours but `input` is held here.
[[noreturn]] void keeper_main(int input, int ready) {
  const uint64_t every_signal = ~uint64_t{0};
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &every_signal, nullptr, sizeof every_signal);
  syscall(SYS_setpgid, 0, 0);
  close_all_but(input, ready);
  const char byte = 'k';
  syscall(SYS_write, ready, &byte, 1);
  syscall(SYS_close, ready);
  syscall(SYS_prctl, PR_SET_NAME, "tarvo-keeper", 0, 0, 0);

  char buffer[sizeof(Record) * 256];
  size_t held = 0;
  size_t count = 0;
  for (;;) {
    const long n = syscall(SYS_read, input, buffer + held, sizeof buffer - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // no writer left: the application has ended
    held += static_cast<size_t>(n);
    size_t used = 0;
    for (; held - used >= sizeof(Record); used += sizeof(Record)) {
      Record record;
      std::memcpy(&record, buffer + used, sizeof record);
      count = apply(record, count);
    }
    std::memmove(buffer, buffer + used, held - used);
    held -= used;
  }
  end_listed(count);
  syscall(SYS_exit_group, 0);
  __builtin_unreachable();
}

// ---- Our side ---------------------------------------------------------------

struct Keeper {
  std::mutex mutex;
  std::condition_variable started;  // a keeper has been started
  Fd pipe;  // the write end; close-on-exec, so no child of ours holds it
  pid_t pid = -1;
  uint64_t generation = 0;  // keepers started so far
  bool watched = false;     // the watcher thread runs
  std::map<pid_t, size_t> listed;  // what a new keeper is handed
};

// Leaked on purpose: children are reaped by detached threads that may run
// while the process leaves.
Keeper& the_keeper() {
  static Keeper* keeper = new Keeper;
  return *keeper;
}

bool send(const Keeper& keeper, Record record) {
  for (;;) {
    const ssize_t n = ::write(keeper.pipe.get(), &record, sizeof record);
    if (n == static_cast<ssize_t>(sizeof record)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

Status start(Keeper& keeper) {
  if (keeper.pid > 0) {
    // The old keeper is our child and of no more use (the new one is handed
    // the list): make sure it is gone, and reap it.
    ::kill(keeper.pid, SIGKILL);
    while (::waitpid(keeper.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    keeper.pid = -1;
  }
  keeper.pipe.reset();
  // A write after the keeper has gone must fail with EPIPE, not end us.
  ignore_sigpipe();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  Fd read_end(fds[0]), write_end(fds[1]);
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  Fd ready_in(fds[0]), ready_out(fds[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return fail(os_error(errno));
  if (pid == 0) keeper_main(read_end.get(), ready_out.get());
  keeper.pid = pid;
  keeper.pipe = std::move(write_end);
  // The fork holds a copy of every descriptor we had (pipes of children
  // included) until it has closed them: nothing goes on before that.
  ready_out.reset();
  char byte = 0;
  ssize_t n;
  do {
    n = ::read(ready_in.get(), &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) {
    keeper.pipe.reset();
    return fail(os_error(ECHILD));
  }
  ++keeper.generation;
  keeper.started.notify_all();
  for (const auto& [target, times] : keeper.listed) {
    for (size_t i = 0; i < times; ++i) {
      if (!send(keeper, {1, target})) return fail(os_error(errno));
    }
  }
  return {};
}

// Waits, on a thread of its own, for the keeper to go (killed by hand, or
// by the OOM killer) and starts a new one with the whole list at once: an
// application ended in between would otherwise leave its children behind.
// Its own copy of the pipe's write end reports an error once the keeper's
// read end has closed; a copy in this process never keeps the keeper from
// seeing our end, since it goes with us.
[[noreturn]] void watch_keeper(Keeper& keeper) {
  for (;;) {
    Fd held;
    uint64_t generation = 0;
    {
      std::unique_lock lock(keeper.mutex);
      keeper.started.wait(lock, [&] { return static_cast<bool>(keeper.pipe); });
      held = Fd(::fcntl(keeper.pipe.get(), F_DUPFD_CLOEXEC, 0));
      generation = keeper.generation;
    }
    if (!held) {
      // Out of descriptors for now: look again in a while.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    pollfd gone{held.get(), 0, 0};
    while (::poll(&gone, 1, -1) < 0 && errno == EINTR) {
    }
    held.reset();
    std::lock_guard lock(keeper.mutex);
    // A spawn may have started the new one already.
    if (keeper.generation == generation) (void)start(keeper);
  }
}

// Starts the watcher once, after the first keeper. Without a thread the
// next spawn still starts a new keeper when the old one has gone.
void start_watcher(Keeper& keeper) {
  if (keeper.watched || !keeper.pipe) return;
  try {
    std::thread([&keeper] { watch_keeper(keeper); }).detach();
    keeper.watched = true;
  } catch (const std::system_error&) {
  }
}

Status start_watched(Keeper& keeper) {
  TRYV(start(keeper));
  start_watcher(keeper);
  return {};
}

}  // namespace

Status ensure() {
  Keeper& keeper = the_keeper();
  std::lock_guard lock(keeper.mutex);
  if (keeper.pipe) return {};
  return start_watched(keeper);
}

Status watch(pid_t target) {
  Keeper& keeper = the_keeper();
  std::lock_guard lock(keeper.mutex);
  ++keeper.listed[target];
  if (keeper.pipe && send(keeper, {1, target})) return {};
  // No keeper yet, or it has gone: a new one is handed the whole list.
  if (auto started = start_watched(keeper); !started) {
    if (--keeper.listed[target] == 0) keeper.listed.erase(target);
    return started;
  }
  return {};
}

void forget(pid_t target) {
  Keeper& keeper = the_keeper();
  std::lock_guard lock(keeper.mutex);
  const auto found = keeper.listed.find(target);
  if (found == keeper.listed.end()) return;
  if (--found->second == 0) keeper.listed.erase(found);
  if (keeper.pipe) (void)send(keeper, {0, target});
}

}  // namespace tarvo::process::keeper
