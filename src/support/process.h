// Child processes started by argv (never through a shell), with optional
// environment overrides, working folder, pipes, and a process group of their
// own. A Child always reaps: its destructor kills (SIGKILL) and waits for a
// child that is still running, so no code path leaves a zombie.
//
// run_bounded is the common "bounded child run": reader threads drain
// stdout/stderr while the caller polls for exit at an interval and kills the
// child (or its whole group) at a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace tarvo::process {

// The OS error wording used in user-facing texts:
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

enum class Stdio { null, pipe, inherit };

struct SpawnOptions {
  std::vector<std::string> argv{};  // argv[0] without '/' is looked up on PATH
  std::optional<std::filesystem::path> cwd{};
  // Overrides applied on top of the parent's environment (or an empty one
  // when clear_env); nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};
  bool clear_env = false;
  Stdio stdin_mode = Stdio::null;
  Stdio stdout_mode = Stdio::pipe;
  Stdio stderr_mode = Stdio::pipe;
  bool new_process_group = false;
  // A terminal device (the slave side of a pseudo-terminal): the child then
  // starts a session of its own with this device as its controlling terminal
  // and as its standard input, output and error; the Stdio modes and
  // new_process_group are ignored (a session leader leads its own group).
  std::optional<std::filesystem::path> controlling_terminal{};
};

struct ExitStatus {
  std::optional<int> code;    // set when the child exited
  std::optional<int> signal;  // set when a signal ended it
  bool success() const { return code && *code == 0; }
};

// Owning file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

class Child {
 public:
  static Result<Child> spawn(const SpawnOptions& options);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool has_own_group() const { return own_group_; }

  // Pipe ends; empty when that stream was not a pipe or was taken.
  Fd take_stdin() { return std::move(stdin_); }
  Fd take_stdout() { return std::move(stdout_); }
  Fd take_stderr() { return std::move(stderr_); }

  // Non-blocking: the status once the child has ended (reaps it).
  std::optional<ExitStatus> try_wait();
  ExitStatus wait();
  // Signals the child; kill_group signals its whole process group (only
  // meaningful with new_process_group). Errors (already gone) are ignored.
  void kill(int sig = 9);
  void kill_group(int sig = 9);

 private:
  Child() = default;
  pid_t pid_ = -1;
  bool own_group_ = false;
  std::optional<ExitStatus> status_;
  Fd stdin_, stdout_, stderr_;
};

struct RunOptions {
  SpawnOptions spawn{};
  std::optional<std::string> stdin_data{};  // written then closed; else null
  std::chrono::milliseconds deadline{30000};
  std::chrono::milliseconds poll_interval{20};
  bool kill_group = false;  // at the deadline: the group (needs new_process_group) or the child
  // Called per line from the reader threads when set (lossy UTF-8 lines);
  // the captured text is still collected.
  std::function<void(const std::string&)> on_stdout_line{};
  std::function<void(const std::string&)> on_stderr_line{};
};

struct RunOutput {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Spawns, feeds stdin, drains both pipes on reader threads, polls for exit
// and kills at the deadline. Fails only when the spawn fails (os_error_text).
Result<RunOutput> run_bounded(const RunOptions& options);

// Looks `name` up on PATH (or the given search path) like execvp does.
std::optional<std::filesystem::path> find_on_path(const std::string& name,
                                                  const std::optional<std::string>& path_var = std::nullopt);

// Makes SIGPIPE harmless process-wide so a write to a dead child is EPIPE.
void ignore_sigpipe();

}  // namespace tarvo::process
