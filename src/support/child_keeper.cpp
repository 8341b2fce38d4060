#include "support/child_keeper.h"

#include <dirent.h>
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
#include <tuple>

#include "support/fd.h"
#include "support/kept_mark.h"
#include "support/os_error.h"
#include "support/proc_stat.h"
#include "support/process.h"
#include "support/raw_proc.h"

namespace tarvo::process::keeper {

namespace {

// One change to the list, written whole (well under PIPE_BUF, so records of
// concurrent writers never interleave).
struct Record {
  int32_t listed;  // 1: watch, 0: forget
  int32_t target;
  int32_t kind;  // a Kind
  int32_t unused = 0;
  int64_t start;  // the start time of the process |target|, 0 when unknown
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
struct Listed {
  pid_t target;
  int32_t kind;
  int64_t start;
};
Listed listed_targets[kMostTargets];
// The kept mark (support/kept_mark.h), set before the fork.
const char* kept_entry = nullptr;

void raw_sleep_ms(long ms) {
  const timespec pause{0, ms * 1'000'000};
  syscall(SYS_nanosleep, &pause, nullptr);
}

bool raw_signal(pid_t target, int sig) { return syscall(SYS_kill, target, sig) == 0; }

// Closes every descriptor but `a` and `b`.
void close_all_but(int a, int b) {
  const long low = a < b ? a : b;
  const long high = a < b ? b : a;
  raw::close_range(0, low - 1);
  raw::close_range(low + 1, high - 1);
  raw::close_range(high + 1, static_cast<long>(~0u));
}

size_t apply(const Record& record, size_t count) {
  if (record.listed) {
    if (count < kMostTargets) listed_targets[count++] = {record.target, record.kind, record.start};
    return count;
  }
  for (size_t i = 0; i < count; ++i) {
    const Listed& listed = listed_targets[i];
    if (listed.target == record.target && listed.kind == record.kind && listed.start == record.start) {
      listed_targets[i] = listed_targets[--count];
      break;
    }
  }
  return count;
}

// ---- A terminal's session, read from /proc by raw calls ------------------
//
// Its jobs each lead a group of their own that no listing names, so the
// groups are found when the time comes: every process whose session is the
// listed one.

constexpr size_t kMostGroups = 1024;

// Scratch of the scan; the keeper has one thread.
struct SessionGroup {
  pid_t id;
  bool spared;  // every member seen ignores SIGHUP
};
SessionGroup session_groups[kMostGroups];

using raw::read_number;
using raw::read_stat;
using raw::Stat;

// ---- One process, held by a pidfd ------------------------------------------
//
// A single process is signalled through a pidfd taken while it is still the
// one the scan read: between the SIGTERM and the SIGKILL it may end, and its
// pid be given to a process that is none of ours. A group's or a session's
// id is signalled as it is.

constexpr long kByPid = -1;  // no pidfds here (an old kernel): its pid is signalled
constexpr long kGone = -2;   // it has ended, or its pid names another process since

// Writes `pid` in decimal, NUL-terminated, to `out` (room for 12).
void format_pid(pid_t pid, char* out) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0 && n < 11);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\0';
}

// A pidfd on `pid` when the process behind it started at `start`, or else
// kGone; kByPid when no pidfd can be had.
long hold(long proc, pid_t pid, long start) {
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return errno == ESRCH ? kGone : kByPid;
  char name[12];
  format_pid(pid, name);
  Stat now;
  if (read_stat(proc, name, now) && now.start == start) return fd;
  syscall(SYS_close, fd);
  return kGone;
}

// As hold, for a process the scan has not read: its start time is read now.
long hold_unread(long proc, pid_t pid) {
  char name[12];
  format_pid(pid, name);
  Stat stat;
  return read_stat(proc, name, stat) ? hold(proc, pid, stat.start) : kGone;
}

// `id` is a negated group id, or a pid held as `held` says.
bool signal_held(pid_t id, long held, int sig) {
  if (id < 0 || held == kByPid) return raw_signal(id, sig);
  if (held == kGone) return false;
  return syscall(SYS_pidfd_send_signal, held, sig, nullptr, 0u) == 0;
}

// A pidfd for every stray and single listed process: up to the hard limit.
void raise_descriptor_limit() {
  rlimit limit{};
  if (syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, &limit, nullptr);
}

// Whether the process ignores SIGHUP (its status's SigIgn mask).
bool ignores_hangup(long proc, const char* name) {
  const long n = raw::read_text(proc, name, "status");
  const char key[] = "\nSigIgn:";
  const long key_length = static_cast<long>(sizeof key) - 1;
  for (long i = 0; i + key_length <= n; ++i) {
    long same = 0;
    while (same < key_length && raw::text()[i + same] == key[same]) ++same;
    if (same < key_length) continue;
    const char* at = raw::text() + i + key_length;
    while (*at == '\t' || *at == ' ') ++at;
    uint64_t mask = 0;
    for (;; ++at) {
      const char c = *at;
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) break;
      mask = (mask << 4) | static_cast<uint64_t>(digit);
    }
    return (mask & (uint64_t{1} << (SIGHUP - 1))) != 0;
  }
  return false;
}

// Counts process `name` into the groups of session `sid` when it is one.
void note_member(long proc, const char* name, long sid, size_t& found) {
  if (*name < '0' || *name > '9') return;
  Stat stat;
  if (!read_stat(proc, name, stat) || stat.session != sid || stat.group <= 0) return;
  const long group = stat.group;
  const bool ignorer = ignores_hangup(proc, name);
  for (size_t i = 0; i < found; ++i) {
    if (session_groups[i].id == group) {
      session_groups[i].spared = session_groups[i].spared && ignorer;
      return;
    }
  }
  if (found < kMostGroups) session_groups[found++] = {static_cast<pid_t>(group), ignorer};
}

// Sends `sig` (0: only looks) to every process group of session `sid` but
// those whose every member ignores SIGHUP: a job started with nohup is meant
// to outlive its terminal, as when the terminal is closed. True when there
// was such a group.
bool signal_session(pid_t sid, int sig) {
  size_t found = 0;
  raw::each_entry([&](long proc, const char* name) { note_member(proc, name, sid, found); });
  bool any = false;
  for (size_t i = 0; i < found; ++i) {
    if (session_groups[i].spared) continue;
    any = true;
    if (sig != 0) raw_signal(-session_groups[i].id, sig);
  }
  return any;
}

// ---- What our children took out of their groups --------------------------
//
// A child may start a process in a group (or session) of its own, as the
// agent's goal extension starts its validators: the kill of the child's
// group does not reach it, and once the child has gone nothing ties it to
// us. So, while the tree is still whole (before any signal), every
// descendant of a listed pid or group that is itself outside them is found
// here, to be ended with them: the group it leads, or else itself.

constexpr size_t kMostProcesses = 16384;

struct Process {
  pid_t pid;
  pid_t parent;
  pid_t group;
  long start;
  bool ours;  // listed, or a descendant of what is
  bool kept = false;  // carries the kept mark: left running, with what it started
};
Process processes[kMostProcesses];
// The group a stray leads (negated), or its pid, held as a pid is held.
struct Stray {
  pid_t id;
  long held;
};
Stray stray_targets[kMostProcesses];
// How each listed single process is held (a group's or session's: kByPid).
long listed_held[kMostTargets];

bool listed_as_process(const Process& process, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Listed& listed = listed_targets[i];
    if (listed.kind != static_cast<int32_t>(Kind::process)) continue;
    if (listed.target == process.pid || listed.target == -process.group) return true;
  }
  return false;
}

bool parent_is_ours(pid_t parent, size_t known) {
  for (size_t i = 0; i < known; ++i) {
    if (processes[i].pid == parent) return processes[i].ours;
  }
  return false;
}

// Fills stray_targets, holding each single process found by a pidfd
// (`proc`: /proc's descriptor); answers how many there are.
size_t find_strays(long proc, size_t count) {
  size_t known = 0;
  raw::each_entry([&](long, const char* name) {
    Stat stat;
    if (known == kMostProcesses || *name < '0' || *name > '9' || !read_stat(proc, name, stat)) return;
    long pid = 0;
    if (read_number(name, pid) == nullptr) return;
    processes[known] = {static_cast<pid_t>(pid), static_cast<pid_t>(stat.parent), static_cast<pid_t>(stat.group),
                        stat.start, false};
    processes[known].ours = listed_as_process(processes[known], count);
    ++known;
  });
  // One generation further down the tree per pass.
  size_t strays = 0;
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < known; ++i) {
      Process& process = processes[i];
      if (process.ours || process.kept || !parent_is_ours(process.parent, known)) continue;
      char name[12];
      format_pid(process.pid, name);
      // Started to outlive us on purpose: it, and what it started, stays.
      process.kept = kept_entry != nullptr && raw::environ_holds(proc, name, kept_entry);
      if (process.kept) continue;
      process.ours = true;
      grew = true;
      const bool leads = process.pid == process.group;
      stray_targets[strays++] = {leads ? -process.group : process.pid,
                                 leads ? kByPid : hold(proc, process.pid, process.start)};
    }
  }
  return strays;
}

// One listed child: a pid or group is sent `sig`; a session's groups are
// sent `session_sig` (the hang-up a terminal's jobs expect, then SIGKILL).
// True when something was there to receive it.
bool signal_listed(const Listed& listed, long held, int sig, int session_sig) {
  if (listed.kind == static_cast<int32_t>(Kind::session)) return signal_session(listed.target, session_sig);
  return signal_held(listed.target, held, sig);
}

// Everything to end: the listed children, a terminal's session groups and
// the strays. True when something was there to receive `sig`.
bool signal_all(size_t count, size_t strays, int sig, int session_sig) {
  bool any = false;
  for (size_t i = 0; i < count; ++i) any = signal_listed(listed_targets[i], listed_held[i], sig, session_sig) || any;
  for (size_t i = 0; i < strays; ++i) any = signal_held(stray_targets[i].id, stray_targets[i].held, sig) || any;
  return any;
}

// Takes out of the list each target whose pid names a process that started
// after it was listed: ours ended and was reaped (by init, once we had
// gone) before this scan, and its pid was given to a process that is none
// of ours. A group or session whose leader has ended is kept: while any
// member is left, the kernel gives its id to no new process. Answers the
// count left.
size_t drop_reused(long proc, size_t count) {
  for (size_t i = 0; i < count;) {
    const Listed& listed = listed_targets[i];
    char name[12];
    format_pid(listed.target < 0 ? -listed.target : listed.target, name);
    Stat now;
    if (listed.start != 0 && read_stat(proc, name, now) && now.start != listed.start) {
      listed_targets[i] = listed_targets[--count];
      continue;
    }
    ++i;
  }
  return count;
}

// Holds each listed single process (by the start time it was listed with,
// when known), then finds the strays; answers how many strays there are.
// `proc` is /proc's descriptor, or negative when it could not be opened.
size_t hold_all(long proc, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Listed& listed = listed_targets[i];
    const bool single = listed.target > 0 && listed.kind != static_cast<int32_t>(Kind::session);
    if (!single || proc < 0) listed_held[i] = kByPid;
    else listed_held[i] = listed.start != 0 ? hold(proc, listed.target, listed.start) : hold_unread(proc, listed.target);
  }
  return proc >= 0 ? find_strays(proc, count) : 0;
}

void end_listed(size_t count) {
  raise_descriptor_limit();
  const long proc = syscall(SYS_openat, AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc >= 0) count = drop_reused(proc, count);
  const size_t strays = hold_all(proc, count);
  if (proc >= 0) syscall(SYS_close, proc);
  signal_all(count, strays, SIGTERM, SIGHUP);
  for (long waited = 0; waited < kKeeperGrace.count(); waited += kLookMs) {
    if (!signal_all(count, strays, 0, 0)) return;
    raw_sleep_ms(kLookMs);
  }
  signal_all(count, strays, SIGKILL, SIGKILL);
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
  std::map<std::tuple<Kind, pid_t, int64_t>, size_t> listed;  // what a new keeper is handed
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
  kept_entry = kept::entry();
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
  for (const auto& [listing, times] : keeper.listed) {
    const auto& [kind, target, start] = listing;
    for (size_t i = 0; i < times; ++i) {
      if (!send(keeper, {.listed = 1, .target = target, .kind = static_cast<int32_t>(kind), .start = start}))
        return fail(os_error(errno));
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

namespace {

// When the process `pid` started; 0 when it cannot be read.
int64_t start_of(pid_t pid) {
  const auto stat = read_proc_stat(pid);
  return stat ? static_cast<int64_t>(stat->start_ticks) : 0;
}

}  // namespace

Result<int64_t> watch(pid_t target, Kind kind) {
  const int64_t start = start_of(target < 0 ? -target : target);
  Keeper& keeper = the_keeper();
  std::lock_guard lock(keeper.mutex);
  const std::tuple listing{kind, target, start};
  ++keeper.listed[listing];
  if (keeper.pipe && send(keeper, {.listed = 1, .target = target, .kind = static_cast<int32_t>(kind), .start = start}))
    return start;
  // No keeper yet, or it has gone: a new one is handed the whole list.
  if (auto started = start_watched(keeper); !started) {
    if (--keeper.listed[listing] == 0) keeper.listed.erase(listing);
    return std::unexpected(started.error());
  }
  return start;
}

void forget(pid_t target, Kind kind, int64_t start) {
  Keeper& keeper = the_keeper();
  std::lock_guard lock(keeper.mutex);
  const auto found = keeper.listed.find({kind, target, start});
  if (found == keeper.listed.end()) return;
  if (--found->second == 0) keeper.listed.erase(found);
  if (keeper.pipe) (void)send(keeper, {.listed = 0, .target = target, .kind = static_cast<int32_t>(kind), .start = start});
}

}  // namespace tarvo::process::keeper
