#include "support/reaper.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "support/child_keeper.h"
#include "support/kept_mark.h"
#include "support/os_error.h"
#include "support/raw_proc.h"

namespace tarvo::process {

// Named, for the unity build: the keeper's helpers of the same names may
// share its unit.
namespace reaping {
namespace {

// What the fork needs, all of it made before the fork: after it, neither
// the reaper nor the program (until its exec) may allocate or take a lock
// some other thread of ours held at the fork. Both make raw system calls
// only, so no library wrapper (nor a sanitizer's interceptor) is reached.
struct Start {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* cwd;  // nullptr: ours
  int streams[3];   // what standard input, output and error become; -1: ours as they are
  const int* kept;  // descriptors handed on purpose, under their own numbers
  size_t kept_count;
  int control;  // read end
  int report;   // write end: the program's pid, or a negated errno
  const char* kept_mark;  // support/kept_mark.h
};

constexpr uint64_t kEverySignal = ~uint64_t{0};
constexpr uint64_t kNoSignal = 0;
constexpr int kMostSignal = 64;

uint64_t signal_bit(int sig) { return uint64_t{1} << (sig - 1); }

void raw_report(int report, int32_t word) { syscall(SYS_write, report, &word, sizeof word); }

[[noreturn]] void raw_exit(int code) {
  syscall(SYS_exit_group, code);
  __builtin_unreachable();
}

// The kernel's sigaction record; all zero is SIG_DFL with no flags and no
// mask, whatever the architecture's field order.
struct KernelAction {
  unsigned long handler = 0;
  unsigned long flags = 0;
  unsigned long restorer = 0;
  uint64_t mask = 0;
};

void default_action(int sig) {
  const KernelAction action;
  syscall(SYS_rt_sigaction, sig, &action, nullptr, sizeof(uint64_t));
}

// Every descriptor from `first` up closes at the exec.
void close_on_exec_from(int first) {
  if (syscall(SYS_close_range, first, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: one by one, up to the descriptor limit.
  rlimit limit{};
  const long most = syscall(SYS_getrlimit, RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(limit.rlim_cur) : 1024;
  for (long fd = first; fd < most && fd < (1 << 20); ++fd) syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void exec_failed(const Start& start) {
  raw_report(start.report, -errno);
  raw_exit(127);
}

// The program's side of the fork, up to its exec: the streams, only the
// descriptors handed on purpose, default signal handling and an empty mask
// (the reaper blocks all of them), its folder.
[[noreturn]] void program_main(const Start& start) {
  int moved[3];
  // Above the standard three first, so a dup onto one never overwrites the
  // source of another.
  for (int i = 0; i < 3; ++i) {
    moved[i] = start.streams[i] < 0 ? -1 : static_cast<int>(syscall(SYS_fcntl, start.streams[i], F_DUPFD_CLOEXEC, 3));
    if (start.streams[i] >= 0 && moved[i] < 0) exec_failed(start);
  }
  for (int i = 0; i < 3; ++i) {
    if (moved[i] >= 0 && syscall(SYS_dup3, moved[i], i, 0) < 0) exec_failed(start);
  }
  close_on_exec_from(3);
  for (size_t i = 0; i < start.kept_count; ++i) syscall(SYS_fcntl, start.kept[i], F_SETFD, 0);
  for (int sig = 1; sig <= kMostSignal; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) default_action(sig);
  }
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &kNoSignal, nullptr, sizeof kNoSignal);
  if (start.cwd != nullptr && syscall(SYS_chdir, start.cwd) != 0) exec_failed(start);
  syscall(SYS_execve, start.program, start.argv, start.envp);
  exec_failed(start);
}

// ---- The reaper: what is left under it -------------------------------------

// SIGKILL to each live child of ours, and to the group it leads, but one
// that carries the kept mark; answers how many were sent it. A child is
// ours until we reap it, so neither its pid nor its group's id can name
// anyone else meanwhile.
long kill_children(long self, const char* kept) {
  long killed = 0;
  raw::each_entry([&](long proc, const char* name) {
    long pid = 0;
    raw::Stat stat;
    if (raw::read_number(name, pid) == nullptr || !raw::read_stat(proc, name, stat)) return;
    if (stat.parent != self || raw::environ_holds(proc, name, kept)) return;
    syscall(SYS_kill, pid, SIGKILL);
    if (stat.group == pid) syscall(SYS_kill, -pid, SIGKILL);
    ++killed;
  });
  return killed;
}

struct Program {
  long pid;
  bool ended = false;
  int status = 0;
  void note(long reaped, int raw) {
    if (reaped != pid) return;
    ended = true;
    status = raw;
  }
};

// Reaps every child that has ended, noting the program's status; answers
// how many, or -1 once no child is left at all.
long reap_ended(Program& program) {
  int raw = 0;
  long count = 0;
  long reaped;
  while ((reaped = syscall(SYS_wait4, -1, &raw, WNOHANG, nullptr)) > 0) {
    program.note(reaped, raw);
    ++count;
  }
  return reaped < 0 && errno == ECHILD ? -1 : count;
}

// Kills and reaps everything under the reaper but what carries the kept
// mark, which hangs from init once we have left: each one reaped hands its
// own children over to us, to be killed at the next look. We leave once a
// look found nothing to kill and nothing has ended since the reap before
// it (what ended meanwhile may have handed us children the look missed).
void end_all(Program& program, const char* kept) {
  const long self = syscall(SYS_getpid);
  for (;;) {
    if (!program.ended) syscall(SYS_kill, program.pid, SIGKILL);
    if (reap_ended(program) < 0) return;  // no child left
    if (kill_children(self, kept) == 0) {
      if (reap_ended(program) <= 0) return;
      continue;
    }
    int raw = 0;
    const long reaped = syscall(SYS_wait4, -1, &raw, 0, nullptr);
    if (reaped > 0) program.note(reaped, raw);
  }
}

long now_ms() {
  timespec now{};
  syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

// Reaps what ends under the reaper (orphans left no zombies behind) until
// the program has ended, a byte comes on `control`, or `control` has been
// closed for kGoneGrace.
void watch(Program& program, int control, int child_ended) {
  pollfd looks[2] = {{control, POLLIN, 0}, {child_ended, POLLIN, 0}};
  long gone_at = -1;
  for (;;) {
    int raw = 0;
    for (long reaped; (reaped = syscall(SYS_wait4, -1, &raw, WNOHANG, nullptr)) > 0;) program.note(reaped, raw);
    if (program.ended) return;
    // Without a signalfd (child_ended < 0), ends are looked for every 50 ms.
    long wait_ms = child_ended < 0 ? 50 : -1;
    if (gone_at >= 0) {
      const long left = gone_at + kGoneGrace.count() - now_ms();
      if (left <= 0) return;
      wait_ms = wait_ms < 0 || left < wait_ms ? left : wait_ms;
    }
    const timespec limit{wait_ms / 1000, (wait_ms % 1000) * 1'000'000};
    if (syscall(SYS_ppoll, looks, 2, wait_ms < 0 ? nullptr : &limit, nullptr, sizeof(uint64_t)) < 0) continue;
    if (looks[0].revents != 0) {
      char byte = 0;
      const long n = syscall(SYS_read, control, &byte, 1);
      if (n > 0) return;
      if (n == 0 || errno != EINTR) {
        looks[0].fd = -1;  // no writer left: we are gone
        gone_at = now_ms();
      }
    }
    if (looks[1].revents != 0) {
      signalfd_siginfo drained[8];
      while (syscall(SYS_read, child_ended, drained, sizeof drained) > 0) {
      }
    }
  }
}

// Leaves as the program did: its exit code, or its signal (without a core:
// the reaper is a copy of us).
[[noreturn]] void exit_as(const Program& program) {
  if (!program.ended || WIFEXITED(program.status)) raw_exit(program.ended ? WEXITSTATUS(program.status) : 127);
  const int sig = WTERMSIG(program.status);
  const rlimit no_core{0, 0};
  syscall(SYS_prlimit64, 0, RLIMIT_CORE, &no_core, nullptr);
  default_action(sig);
  syscall(SYS_kill, syscall(SYS_getpid), sig);
  const uint64_t bit = signal_bit(sig);
  syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &bit, nullptr, sizeof bit);
  raw_exit(128 + sig);
}

// Closes every descriptor but `kept`: a copy of an agent's input held here
// would keep a write to it from failing once the agent has gone.
void close_all_but(int kept) {
  raw::close_range(0, kept - 1);
  raw::close_range(kept + 1, static_cast<long>(~0u));
}

[[noreturn]] void reaper_main(const Start& start) {
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &kEverySignal, nullptr, sizeof kEverySignal);
  syscall(SYS_setpgid, 0, 0);
  syscall(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  Program program{.pid = syscall(SYS_clone, static_cast<unsigned long>(SIGCHLD), 0ul, 0ul, 0ul, 0ul)};
  if (program.pid == 0) program_main(start);
  raw_report(start.report, program.pid > 0 ? static_cast<int32_t>(program.pid) : -errno);
  if (program.pid < 0) raw_exit(127);
  close_all_but(start.control);
  syscall(SYS_prctl, PR_SET_NAME, "tarvo-reaper", 0, 0, 0);
  const uint64_t child_signal = signal_bit(SIGCHLD);
  const int child_ended =
      static_cast<int>(syscall(SYS_signalfd4, -1, &child_signal, sizeof child_signal, SFD_NONBLOCK | SFD_CLOEXEC));
  watch(program, start.control, child_ended);
  end_all(program, start.kept_mark);
  exit_as(program);
}

// ---- Our side ---------------------------------------------------------------

Result<std::pair<Fd, Fd>> cloexec_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  return std::pair<Fd, Fd>(Fd(fds[0]), Fd(fds[1]));
}

// The program's end of one standard stream (empty: ours as it is), and
// ours in `parent_end` when it is a pipe.
Result<Fd> stream_end(Stdio mode, bool for_input, Fd& parent_end) {
  switch (mode) {
    case Stdio::inherit:
      return Fd();
    case Stdio::null: {
      Fd null(::open("/dev/null", (for_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
      if (!null) return fail(os_error(errno));
      return null;
    }
    case Stdio::pipe: {
      auto [read_end, write_end] = TRY(cloexec_pipe());
      parent_end = std::move(for_input ? write_end : read_end);
      return std::move(for_input ? read_end : write_end);
    }
  }
  return Fd();
}

// The program's pid as the reaper reports it, or the errno of a failed
// fork or exec; read up to the end, which comes at the program's exec.
Result<pid_t> read_report(const Fd& report) {
  int32_t words[2] = {0, 0};
  size_t held = 0;
  while (held < sizeof words) {
    const ssize_t n = ::read(report.get(), reinterpret_cast<char*>(words) + held, sizeof words - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held += static_cast<size_t>(n);
  }
  pid_t program = -1;
  for (size_t i = 0; i < held / sizeof(int32_t); ++i) {
    if (words[i] < 0) return fail(os_error(-words[i]));
    program = words[i];
  }
  if (program <= 0) return fail(os_error(ECHILD));
  return program;
}

}  // namespace
}  // namespace reaping

void end_reaped(const Fd& control) {
  if (!control) return;
  const char byte = 'k';
  ssize_t n;
  do {
    n = ::write(control.get(), &byte, 1);
  } while (n < 0 && errno == EINTR);
}

Result<Reaped> spawn_reaped(const SpawnOptions& options) {
  if (options.controlling_terminal) return fail(os_error(EINVAL));
  const ExecPlan plan = TRY(plan_exec(options));
  // Before any pipe of ours is made: a keeper forked now holds copies.
  if (!options.outlives_application) TRYV(keeper::ensure());
  Reaped run{.reaper = Child(), .program = -1, .control = Fd()};
  Fd ends[3];
  ends[0] = TRY(reaping::stream_end(options.stdin_mode, true, run.reaper.stdin_));
  ends[1] = TRY(reaping::stream_end(options.stdout_mode, false, run.reaper.stdout_));
  ends[2] = TRY(reaping::stream_end(options.stderr_mode, false, run.reaper.stderr_));
  auto [control_read, control_write] = TRY(reaping::cloexec_pipe());
  auto [report_read, report_write] = TRY(reaping::cloexec_pipe());
  std::vector<char*> argv = c_strings(plan.argv);
  std::vector<char*> envp = c_strings(plan.env);
  const reaping::Start start{.program = plan.program.c_str(),
                    .argv = argv.data(),
                    .envp = envp.data(),
                    .cwd = options.cwd ? options.cwd->c_str() : nullptr,
                    .streams = {ends[0].get(), ends[1].get(), ends[2].get()},
                    .kept = options.inherited_fds.data(),
                    .kept_count = options.inherited_fds.size(),
                    .control = control_read.get(),
                    .report = report_write.get(),
                    .kept_mark = kept::entry()};
  const pid_t pid = ::fork();
  if (pid < 0) return fail(os_error(errno));
  if (pid == 0) reaping::reaper_main(start);
  for (Fd& end : ends) end.reset();
  control_read.reset();
  report_write.reset();
  run.control = std::move(control_write);
  const auto program = reaping::read_report(report_read);
  Status taken = program ? run.reaper.take_up(pid, options, true) : Status(std::unexpected(program.error()));
  if (!taken) {
    // Nothing may stay behind: the reaper ends the program, if it runs, and
    // leaves; it is reaped here.
    end_reaped(run.control);
    run.reaper.pid_ = pid;
    run.reaper.wait();
    return fail(taken.error());
  }
  run.program = *program;
  return run;
}

}  // namespace tarvo::process
