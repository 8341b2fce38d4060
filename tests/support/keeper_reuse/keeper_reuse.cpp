// The keeper and a pid reused during its grace, made to happen every time.
//
//   unshare -Urpf --mount-proc keeper_reuse listed|stray|reaped
//
// Runs as the first process of a pid namespace of its own, where it reaps
// every orphan and may choose the next pid (ns_last_pid). An "application"
// lists a child that ignores SIGTERM (so the keeper waits its grace) and a
// single process that ends on SIGTERM: listed by its pid ("listed"), or a
// child of the first moved into a group no one lists ("stray"). Once the
// application has gone and the keeper's SIGTERM has ended that process, a
// process of ours that is none of the application's is given its pid.
//
// In the "reaped" scene the listed single process ends and is reaped while
// still listed (as init reaps it once the application has gone, before the
// keeper's scan) and its pid is given to a process of ours before the
// application goes.
//
// Exits 0 when that process is still there after the keeper has gone, 10
// when the keeper killed it, 11 when the scene could not be set.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>

#include "support/child_keeper.h"
#include "support/proc_stat.h"

namespace {

constexpr int kSpared = 0;
constexpr int kKilled = 10;
constexpr int kNoScene = 11;

[[noreturn]] void rest() {
  for (;;) ::pause();
}

void send_pid(int fd, pid_t pid) {
  if (::write(fd, &pid, sizeof pid) != sizeof pid) _exit(kNoScene);
}

pid_t receive_pid(int fd) {
  pid_t pid = 0;
  if (::read(fd, &pid, sizeof pid) != sizeof pid) _exit(kNoScene);
  return pid;
}

// A process that ignores SIGTERM in a group of its own; in the stray scene
// it starts the single process, in group `away`, and reaps it at once.
pid_t start_stubborn(int report, pid_t away) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  ::signal(SIGTERM, SIG_IGN);
  if (away > 0) {
    ::signal(SIGCHLD, SIG_IGN);
    const pid_t single = ::fork();
    if (single == 0) {
      ::signal(SIGTERM, SIG_DFL);
      if (::setpgid(0, away) != 0) _exit(kNoScene);
      send_pid(report, ::getpid());
      rest();
    }
  }
  send_pid(report, ::getpid());
  rest();
}

// The keeper: the application's child that is none of the others.
pid_t find_keeper(pid_t a, pid_t b, pid_t c) {
  for (pid_t pid = 2; pid < 4096; ++pid) {
    const auto stat = tarvo::read_proc_stat(pid);
    if (stat && stat->parent == ::getpid() && pid != a && pid != b && pid != c) return pid;
  }
  return 0;
}

// The application: sends the stubborn pid, the single pid, the group away
// (or 0) and the keeper's pid, then ends once `go` has a byte.
[[noreturn]] void application(bool stray, int report, int go) {
  pid_t away = 0;
  if (stray) {
    away = ::fork();
    if (away == 0) {
      ::setpgid(0, 0);
      rest();
    }
    ::setpgid(away, away);
  }
  int fds[2];
  if (::pipe(fds) != 0) _exit(kNoScene);
  pid_t single = 0;
  if (!stray) {
    single = ::fork();
    if (single == 0) rest();
  }
  const pid_t stubborn = start_stubborn(fds[1], away);
  for (int ready = stray ? 2 : 1; ready > 0; --ready) {
    const pid_t pid = receive_pid(fds[0]);
    if (pid != stubborn) single = pid;
  }
  if (!tarvo::process::keeper::watch(-stubborn)) _exit(kNoScene);
  if (!stray && !tarvo::process::keeper::watch(single)) _exit(kNoScene);
  for (const pid_t pid : {stubborn, single, away, find_keeper(stubborn, stray ? away : single, 0)}) {
    send_pid(report, pid);
  }
  char byte = 0;
  if (::read(go, &byte, 1) != 1) _exit(kNoScene);
  _exit(0);
}

// The application of the "reaped" scene: lists a child, ends and reaps it
// without taking it out of the list, sends its pid and the keeper's, then
// ends once `go` has a byte.
[[noreturn]] void reaping_application(int report, int go) {
  const pid_t single = ::fork();
  if (single == 0) rest();
  const auto start = tarvo::process::keeper::watch(single);
  if (!start || *start == 0) _exit(kNoScene);
  ::kill(single, SIGKILL);
  if (::waitpid(single, nullptr, 0) != single) _exit(kNoScene);
  send_pid(report, single);
  send_pid(report, find_keeper(0, 0, 0));
  if (::write(report, &*start, sizeof *start) != sizeof *start) _exit(kNoScene);
  char byte = 0;
  if (::read(go, &byte, 1) != 1) _exit(kNoScene);
  _exit(0);
}

bool set_last_pid(pid_t pid) {
  const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = std::to_string(pid);
  const bool wrote = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return wrote;
}

// A process of ours under pid `wanted`, once the one that had it has ended
// and been reaped (by us, or by its parent): 0 when none could be made, or
// when `keeper` has gone meanwhile.
pid_t take_pid(pid_t wanted, pid_t keeper) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (pid_t reaped; (reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0;) {
      if (reaped == keeper) return 0;
    }
    if (!set_last_pid(wanted - 1)) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) rest();
    if (pid == wanted) return pid;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return 0;
}

// Waits for the keeper to end, then answers whether `other`, the process
// that took a pid of the application's, outlived it.
int outcome(pid_t other, pid_t keeper) {
  for (;;) {
    const pid_t reaped = ::waitpid(-1, nullptr, 0);
    if (reaped == other) return kKilled;
    if (reaped == keeper) break;
    if (reaped < 0) return kNoScene;
  }
  // A SIGKILL the keeper sent before it ended may not have ended the
  // process yet; once sent, it is what the process ends by, whatever comes.
  ::kill(other, SIGTERM);
  int status = 0;
  if (::waitpid(other, &status, 0) != other) return kNoScene;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? kKilled : kSpared;
}

int play(bool stray) {
  int report[2], go[2];
  if (::pipe(report) != 0 || ::pipe(go) != 0) return kNoScene;
  const pid_t app = ::fork();
  if (app == 0) application(stray, report[1], go[0]);
  const pid_t stubborn = receive_pid(report[0]);
  const pid_t single = receive_pid(report[0]);
  const pid_t away = receive_pid(report[0]);
  const pid_t keeper = receive_pid(report[0]);
  if (keeper <= 0) return kNoScene;
  const int single_fd = static_cast<int>(::syscall(SYS_pidfd_open, single, 0));
  if (single_fd < 0 || ::write(go[1], "g", 1) != 1) return kNoScene;
  // The keeper's SIGTERM ends the single process; the stubborn one holds
  // the keeper in its grace while the pid is taken.
  pollfd ended{single_fd, POLLIN, 0};
  while (::poll(&ended, 1, -1) < 0) {
  }
  const pid_t other = take_pid(single, keeper);
  if (other == 0) return kNoScene;
  ::kill(stubborn, SIGKILL);
  if (away > 0) ::kill(away, SIGKILL);
  return outcome(other, keeper);
}

// Returns once the boot clock, in the clock ticks of /proc's start times,
// has passed `tick`.
void wait_past_tick(int64_t tick) {
  const long per_second = ::sysconf(_SC_CLK_TCK);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    if (now.tv_sec * per_second + now.tv_nsec / (1'000'000'000 / per_second) > tick) return;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

int play_reaped() {
  int report[2], go[2];
  if (::pipe(report) != 0 || ::pipe(go) != 0) return kNoScene;
  const pid_t app = ::fork();
  if (app == 0) reaping_application(report[1], go[0]);
  const pid_t single = receive_pid(report[0]);
  const pid_t keeper = receive_pid(report[0]);
  int64_t start = 0;
  if (keeper <= 0 || ::read(report[0], &start, sizeof start) != sizeof start) return kNoScene;
  // Start times count clock ticks: the process that takes the pid must
  // start in a later one to be told apart, as any reuse outside a test does.
  wait_past_tick(start);
  const pid_t other = take_pid(single, keeper);
  if (other == 0 || ::write(go[1], "g", 1) != 1) return kNoScene;
  return outcome(other, keeper);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || ::getpid() != 1) _exit(kNoScene);
  if (std::strcmp(argv[1], "reaped") == 0) _exit(play_reaped());
  _exit(play(std::strcmp(argv[1], "stray") == 0));
}
