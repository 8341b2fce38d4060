// Child processes started by argv (never through a shell), with optional
// environment overrides, working folder, pipes, and a process group of their
// own. The child holds its standard streams and the descriptors it is
// handed on purpose (inherited_fds), no other. A Child always reaps: its
// destructor kills (SIGKILL, the whole group when it leads one) and waits
// for a child that is still running, so no code path leaves a zombie. Until it is reaped, a child (its whole group when it
// leads one) is listed with the keeper (support/child_keeper.h), which ends
// it should this process end first, however it ends.
//
// run_bounded is the one bounded child run that every short-lived child goes
// through (git, checkers, probes, the agent's sub-commands):
//
//   process::RunOptions run;
//   run.spawn.argv = {"git", "status"};
//   run.spawn.new_process_group = true;        // the deadline kills the group
//   run.stdout_cap = 1 << 20;                  // out_truncated past it
//   auto out = TRY(process::run_bounded(run, process::deadline_in(15s)));
//
// Every run states its deadline at the call site: a point in time, or
// no_deadline("...") saying why this child may run as long as it takes.
//
// The calling thread does everything in one poll() loop: it feeds stdin
// (non-blocking, so a child that never reads cannot hold us), reads stdout
// and stderr as they come (so neither pipe fills up and stalls the child),
// checks for the exit every poll interval and kills at the deadline. Once
// the child is reaped, the pipes are read for kReaderGrace more at most: a
// helper the child left running with the pipes inherited does not hold the
// answer for its own lifetime.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fd.h"
#include "support/os_error.h"
#include "support/result.h"

namespace tarvo::process {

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
  // Descriptors the child keeps under their own numbers: a lock the child
  // must go on holding should this process die first. Every other one
  // above the standard three is closed in the child, ours (close-on-exec)
  // and any that whoever started us left open alike.
  std::vector<int> inherited_fds{};
  // A terminal device (the slave side of a pseudo-terminal): the child then
  // starts a session of its own with this device as its controlling terminal
  // and as its standard input, output and error; the Stdio modes and
  // new_process_group are ignored (a session leader leads its own group).
  std::optional<std::filesystem::path> controlling_terminal{};
  // Only for what is meant to run on after this process has ended (the
  // user's own programs, the Builder host): not listed with the keeper. A
  // child on a controlling terminal is listed with its whole session: the
  // hang-up when our side of its terminal closes reaches its shell and its
  // foreground job, not the jobs it runs in the background.
  bool outlives_application = false;
  // What this child starts in a group or session of its own is left running
  // when this process ends (the code map's scripts start the map's server
  // so); by default it is ended with the child.
  bool keeps_what_it_detaches = false;
  // Bytes of data (heap and private writable mappings, RLIMIT_DATA) the
  // child may hold, for a child whose memory its input could drive without
  // bound. Unlike an address-space limit it leaves read-only file mappings
  // alone. posix_spawn cannot set a limit, so the program is started
  // through /bin/sh's `ulimit -d`, which then execs it (same process); a
  // limit already as low is kept as is.
  std::optional<uint64_t> data_limit{};
};

struct ExitStatus {
  std::optional<int> code;    // set when the child exited
  std::optional<int> signal;  // set when a signal ended it
  bool success() const { return code && *code == 0; }
};

// An exit code as the failure texts quote it: "Some(3)", or "None" when
// there is none (a signal ended the child).
std::string exit_code_text(const std::optional<int>& code);

struct Reaped;  // support/reaper.h

class Child {
 public:
  static Result<Child> spawn(const SpawnOptions& options);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Readable once the child has ended (a pidfd), or -1 where unavailable.
  int exit_fd() const { return exit_fd_.get(); }
  bool has_own_group() const { return own_group_; }
  // SpawnOptions::keeps_what_it_detaches.
  bool keeps_detached() const { return keeps_detached_; }

  // Pipe ends; empty when that stream was not a pipe or was taken.
  Fd take_stdin() { return std::move(stdin_); }
  Fd take_stdout() { return std::move(stdout_); }
  Fd take_stderr() { return std::move(stderr_); }

  // Non-blocking: the status once the child has ended (reaps it).
  std::optional<ExitStatus> try_wait();
  // The same without reaping: an ended child stays a zombie, so its pid and
  // its group's id cannot name anyone else until try_wait or wait reaps it.
  std::optional<ExitStatus> peek();
  ExitStatus wait();
  bool reaped() const { return status_.has_value(); }
  // Signals the child; kill_group signals its whole process group (only
  // meaningful with new_process_group). Errors (already gone) are ignored.
  void kill(int sig = 9);
  void kill_group(int sig = 9);

 private:
  friend Result<Reaped> spawn_reaped(const SpawnOptions& options);
  Child() = default;
  // Takes the started process `pid` in hand and lists it with the keeper
  // as `options` say; fails with the OS error text when it cannot be listed.
  Status take_up(pid_t pid, const SpawnOptions& options, bool own_group);
  void end_now();  // kills (group first) and reaps a child still running
  void record_end(std::optional<int> raw);  // records the status and takes the child off the keeper's list
  pid_t pid_ = -1;
  bool own_group_ = false;
  bool keeps_detached_ = false;
  pid_t listed_ = 0;  // the target listed with the keeper; 0 when none
  int32_t listed_kind_ = 0;  // the keeper::Kind of listed_
  int64_t listed_start_ = 0;  // when listed_'s process started, as the keeper has it
  std::optional<ExitStatus> status_;
  Fd stdin_, stdout_, stderr_;
  Fd exit_fd_;  // a pidfd; empty where the kernel has none
};

// What an exec runs for `options`: the program's path (found on the
// child's PATH), its arguments and its whole environment, the data limit's
// shell in front where one is asked. Fails on an empty or NUL-holding
// spawn, or a program not found.
struct ExecPlan {
  std::string program;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};
Result<ExecPlan> plan_exec(const SpawnOptions& options);
// The NULL-terminated pointer array exec wants, borrowing the texts.
std::vector<char*> c_strings(const std::vector<std::string>& texts);

// What the members of process group `group` started in a group or session
// of their own, at any depth, as kill targets: the negated id of a group
// such a process leads, else its pid. Read from /proc while the tree is
// still whole (before the group is signalled: once its members are gone,
// their children have other parents). Empty when /proc cannot be read.
std::vector<pid_t> detached_descendants(pid_t group);

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadline_in(std::chrono::steady_clock::duration limit) {
  return std::chrono::steady_clock::now() + limit;
}

// How long the pipes are still read after the child was reaped. Long enough
// for what the child wrote just before its end; short enough that a
// grandchild holding the pipes is not waited for.
inline constexpr std::chrono::milliseconds kReaderGrace{300};

// The longest line handed to a line callback unless a run says otherwise:
// far more than any tool's progress line, and still a bound on what a
// child that never ends its line makes us hold.
inline constexpr size_t kLongestLine = 64ull * 1024 * 1024;

// What a capped stream does once its cap is reached; either way the bytes up
// to the cap are kept and the stream is reported truncated.
enum class PastCap {
  discard,  // go on reading and drop the rest, so the child runs to its end
  stop,     // stop reading and close the pipe: the child's further writes
            // fail (EPIPE or SIGPIPE), for callers that refuse such output
  kill,     // end the run at once: SIGKILL to the child (its whole group when
            // it leads one), for callers that refuse the run past the cap
  keep_last,  // go on reading and keep the last `cap` bytes instead of the
              // first, for callers that only want how the output ended
};

// When a run is cut. A time point converts implicitly; the only other value
// is no_deadline, whose reason is written where the run is started.
class RunDeadline {
 public:
  RunDeadline(Deadline at) : at_(at) {}  // NOLINT(google-explicit-constructor)
  const std::optional<Deadline>& at() const { return at_; }
  // Why a run without a deadline may take as long as it does; empty otherwise.
  std::string_view reason() const { return reason_; }

 private:
  friend RunDeadline no_deadline(std::string_view reason);
  RunDeadline() = default;
  std::optional<Deadline> at_;
  std::string_view reason_;
};

// A run that is waited for however long it takes. The reason (a literal at
// the call site) is what a reader of that call needs to accept it.
inline RunDeadline no_deadline(std::string_view reason) {
  RunDeadline none;
  none.reason_ = reason;
  return none;
}

struct RunOptions {
  SpawnOptions spawn{};
  // Written to a pipe then closed. Without it standard input is the spawn's
  // stdin_mode (a pipe then gives an empty input).
  std::optional<std::string> stdin_data{};
  std::chrono::milliseconds poll_interval{20};
  // At the deadline the child, or its whole group when spawned with
  // new_process_group, gets SIGKILL; with a grace, SIGTERM first and SIGKILL
  // when it is still there after the grace. Whenever a run is cut so (at
  // its deadline, a cancel or a cap), what such a group took out of itself
  // (detached_descendants, found before the first signal) gets SIGKILL
  // with it, or once the child is reaped when it ended within the grace,
  // unless the spawn keeps_what_it_detaches.
  std::optional<std::chrono::milliseconds> term_grace{};
  std::chrono::milliseconds reader_grace = kReaderGrace;  // reading after the reap
  // After the child's end, SIGKILL to its whole group (with
  // new_process_group), so nothing it started outlives the run.
  bool end_group = false;
  // Bytes kept per stream; none keeps everything.
  std::optional<size_t> stdout_cap{};
  std::optional<size_t> stderr_cap{};
  // One buffer for both streams, bytes in arrival order, kept up to this
  // cap: everything lands in `out` (with out_truncated past it) and `err`
  // stays empty. stdout_cap and stderr_cap are then not used.
  std::optional<size_t> combined_cap{};
  PastCap past_cap = PastCap::discard;
  // Bytes taken from a pipe per read.
  size_t read_chunk = 64 * 1024;
  // Called per line (lossy UTF-8, one CR before the LF dropped) on the
  // calling thread as the kept bytes arrive; the text is still collected.
  std::function<void(const std::string&)> on_stdout_line{};
  std::function<void(const std::string&)> on_stderr_line{};
  // The most bytes a line handed to a line callback may hold (a carriage
  // return before its line feed counts). A child that writes more without
  // a line feed ends the run as at a cap under PastCap::kill (SIGKILL to
  // it, its whole group when it leads one) and `line_too_long` says so; the
  // cut line and the rest of that stream never reach the callback, so a
  // part is never read as if whole.
  size_t longest_line = kLongestLine;
  // true: each line reaches its callback as the bytes that came, its line
  // feed included (a last line without one has none), nothing replaced or
  // dropped, for a caller that checks the bytes itself as they come.
  bool raw_lines = false;
  // false: the output goes to the line callbacks only and out/err stay
  // empty, for a long run whose lines are handled as they come.
  bool keep_output = true;
  // false: standard output alone goes to its line callback only (out stays
  // empty), while standard error is kept as the fields above say. Not used
  // with combined_cap.
  bool keep_stdout = true;
  // Asked on the calling thread every poll interval while the child runs,
  // e.g. for a cancel request: once it answers true the run is cut as at a
  // deadline (SIGKILL to the child, its whole group when it leads one; with a
  // term_grace SIGTERM first) and reported `cancelled`, not `timed_out`.
  std::function<bool()> cancelled{};
};

struct RunOutput {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed at the deadline
  bool cancelled = false;  // cut because `cancelled` answered true
  bool out_truncated = false;
  bool err_truncated = false;
  bool killed_at_cap = false;  // PastCap::kill ended it
  // A line passed longest_line: the run was ended then, unless the child
  // had ended already.
  bool line_too_long = false;
  // The pipes were still open reader_grace after the child's end (something
  // the child started holds them); what came until then is kept.
  bool abandoned = false;
  // A failed read of each stream, as os_error; the bytes read before
  // it are kept.
  std::optional<std::string> out_read_error{};
  std::optional<std::string> err_read_error{};
  // stdin_data was not taken whole: the failed write's os_error, or
  // EPIPE's when the child ended before taking the rest.
  std::optional<std::string> write_error{};

  // The first failed read, standard output's before standard error's.
  const std::optional<std::string>& read_error() const { return out_read_error ? out_read_error : err_read_error; }
};

// Spawns, then feeds, drains, polls and kills as described above, and
// always reaps. Fails only when the spawn fails (os_error). An exception
// out of a line callback (or out of memory) leaves after the child and its
// group were killed and reaped.
Result<RunOutput> run_bounded(const RunOptions& options, RunDeadline deadline);

// The same run over a child already spawned (its options.spawn is not
// used), for a caller that answers a spawn failure itself before the run
// goes on elsewhere. A stdin_data needs the child's stdin to be a pipe.
RunOutput run_spawned(Child child, const RunOptions& options, RunDeadline deadline);

// Looks `name` up on PATH (or the given search path) like execvp does.
std::optional<std::filesystem::path> find_on_path(const std::string& name,
                                                  const std::optional<std::string>& path_var = std::nullopt);

// The folders of a search path as it is searched from our folder: each
// relative entry (an empty one is the current folder) made whole from it,
// and left out when our folder has no name. A child that starts in another
// folder (a project) and runs a file found in one of them runs that file,
// never a namesake of the project's.
std::vector<std::string> search_folders(std::string_view path_var);

// Our search path for a child that starts in another folder (a project):
// each relative entry (an empty one is the current folder) made whole from
// our own folder, and left out when our folder has no name; unset (exec's
// own default) when PATH is unset or nothing is left. Such a child searches
// PATH itself, from its own folder, where a relative entry would find the
// project's namesake of git or of the agent.
std::optional<std::string> anchored_search_path();

// Makes SIGPIPE harmless process-wide so a write to a dead child is EPIPE.
void ignore_sigpipe();

// Marks every descriptor above the standard three close-on-exec. Called
// first thing in a program whose libraries start children of their own
// (the web view's helper processes): those that whoever started us left
// open (a desktop session's socket, a terminal's descriptor) then reach
// none of them. A kernel without close_range (before 5.11) leaves them be.
void keep_inherited_descriptors_from_children();

}  // namespace tarvo::process
