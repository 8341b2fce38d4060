#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "support/child_keeper.h"
#include "support/env.h"
#include "support/lossy_lines.h"
#include "support/proc_stat.h"

extern char** environ;

namespace tarvo::process {

namespace {

// execvp's search path when PATH is not set.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

ExitStatus decode_status(int raw) {
  ExitStatus st;
  if (WIFEXITED(raw)) st.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) st.signal = WTERMSIG(raw);
  return st;
}

// The child's environment as "NAME=value" strings, in the parent's order
// with overrides applied in place and new names appended.
std::vector<std::string> build_env(const SpawnOptions& options) {
  std::vector<std::pair<std::string, std::string>> vars;
  if (!options.clear_env) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      const size_t eq = entry.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
  for (const auto& [name, value] : options.env) {
    std::erase_if(vars, [&](const auto& v) { return v.first == name; });
    if (value) vars.emplace_back(name, *value);
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The exec call reads every text only up to its first NUL: an argument, a
// variable or a folder that holds one would run or reach something else
// than what was asked for, so the spawn is refused instead.
constexpr std::string_view kNulInSpawn = "nul byte found in provided data";

bool holds_nul(const SpawnOptions& options) {
  const auto nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  if (std::any_of(options.argv.begin(), options.argv.end(), nul)) return true;
  for (const auto& [name, value] : options.env) {
    if (nul(name) || (value && nul(*value))) return true;
  }
  return (options.cwd && nul(options.cwd->native())) ||
         (options.controlling_terminal && nul(options.controlling_terminal->native()));
}

std::optional<std::string> env_value(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& entry : env) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool is_executable_file(const std::string& path, int& err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  if (S_ISDIR(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    err = EACCES;
    return false;
  }
  return true;
}

// Like execvp's search: the first executable candidate wins; when none is
// found, EACCES if some candidate existed without permission, else ENOENT.
// The folders are search_folders', so the file found is the file a child
// started in another folder runs.
Result<std::string> search_path(const std::string& name, const std::string& path_var) {
  bool denied = false;
  for (const auto& dir : search_folders(path_var)) {
    const std::string candidate = dir + "/" + name;
    int err = 0;
    if (is_executable_file(candidate, err)) return candidate;
    if (err == EACCES) denied = true;
  }
  return fail(os_error(denied ? EACCES : ENOENT));
}

// The shell that sets a data limit and then execs the program in its place.
constexpr const char* kLimitShell = "/bin/sh";

// The limit in KiB that `ulimit -d` must set before the program runs, or
// none when ours is already as low (the child inherits it). Never above
// the hard limit, which only a privileged process could raise.
std::optional<uint64_t> data_limit_to_set(uint64_t bytes) {
  struct rlimit current {};
  if (::getrlimit(RLIMIT_DATA, &current) != 0) return bytes / 1024;
  if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur <= bytes) return std::nullopt;
  if (current.rlim_max != RLIM_INFINITY && current.rlim_max < bytes) bytes = current.rlim_max;
  return bytes / 1024;
}

// Opens a pipe whose ends are close-on-exec, so concurrent spawns on other
// threads never inherit them; the spawn's dup2 clears the flag on the copy
// the child keeps.
Result<std::pair<Fd, Fd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  return std::pair<Fd, Fd>(Fd(fds[0]), Fd(fds[1]));
}

// Posix spawn attribute and file action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Plans one standard stream of the child: inherited, the null device, or a
// pipe whose other end the parent keeps.
Status plan_stream(SpawnSetup& setup, Stdio mode, int target, bool for_input, Fd& parent_end, Fd& child_end) {
  switch (mode) {
    case Stdio::inherit:
      return {};
    case Stdio::null:
      posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", for_input ? O_RDONLY : O_WRONLY, 0);
      return {};
    case Stdio::pipe: {
      auto [read_end, write_end] = TRY(make_pipe());
      if (for_input) {
        child_end = std::move(read_end);
        parent_end = std::move(write_end);
      } else {
        child_end = std::move(write_end);
        parent_end = std::move(read_end);
      }
      posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), target);
      return {};
    }
  }
  return {};
}

// Closes in the child every descriptor above the standard three but those
// it is handed on purpose. Ours are close-on-exec, but whoever started us (a
// desktop session, a terminal) may have left some open that are not, and
// those would otherwise reach every child. Closing one the child does not
// have is no error for the spawn, so the gaps below the highest kept one
// are closed number by number.
Status close_the_rest(SpawnSetup& setup, std::vector<int> kept) {
  std::sort(kept.begin(), kept.end());
  int next = 3;
  for (const int fd : kept) {
    for (; next < fd; ++next) {
      if (const int rc = posix_spawn_file_actions_addclose(&setup.actions, next)) return fail(os_error(rc));
    }
    next = std::max(next, fd + 1);
  }
  if (const int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, next)) return fail(os_error(rc));
  return {};
}

// The child starts with default signal handling and an empty mask (a
// parent that ignores SIGPIPE must not pass that on), in a session or a
// process group of its own where asked.
void set_attributes(SpawnSetup& setup, const SpawnOptions& options) {
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  if (options.controlling_terminal) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);
}

}  // namespace

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

namespace {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

// Every live process with its parent and group. A zombie is left out (its
// children have other parents already), and so is a process gone between
// the listing and the read.
std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const auto stat = read_proc_stat(pid);
    if (!stat || stat->state == 'Z') continue;
    table.push_back({.pid = pid, .parent = stat->parent, .group = stat->group});
  }
  return table;
}

}  // namespace

std::vector<pid_t> detached_descendants(pid_t group) {
  const std::vector<ProcessEntry> table = process_table();
  std::unordered_set<pid_t> ours;
  for (const auto& process : table) {
    if (process.group == group) ours.insert(process.pid);
  }
  std::vector<pid_t> targets;
  // One generation further down the tree per pass.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& process : table) {
      if (ours.contains(process.pid) || !ours.contains(process.parent)) continue;
      ours.insert(process.pid);
      grew = true;
      targets.push_back(process.pid == process.group ? -process.group : process.pid);
    }
  }
  return targets;
}

std::string exit_code_text(const std::optional<int>& code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

Result<ExecPlan> plan_exec(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return fail(os_error(ENOENT));
  if (holds_nul(options)) return fail(kNulInSpawn);
  ExecPlan plan{.program = options.argv[0], .argv = options.argv, .env = build_env(options)};
  if (plan.program.find('/') == std::string::npos) {
    // The child's own PATH decides, as when the child itself would search.
    plan.program = TRY(search_path(plan.program, env_value(plan.env, "PATH").value_or(kDefaultPath)));
  }
  if (const auto kib = options.data_limit ? data_limit_to_set(*options.data_limit) : std::nullopt) {
    // The program found above is $0, its arguments "$@": no text of theirs
    // is read by the shell. `&&`: a limit that cannot be set runs nothing.
    plan.argv = {"sh", "-c", "ulimit -d " + std::to_string(*kib) + " && exec \"$0\" \"$@\"", plan.program};
    plan.argv.insert(plan.argv.end(), options.argv.begin() + 1, options.argv.end());
    plan.program = kLimitShell;
  }
  return plan;
}

Result<Child> Child::spawn(const SpawnOptions& options) {
  const ExecPlan plan = TRY(plan_exec(options));
  if (!options.outlives_application) TRYV(keeper::ensure());

  SpawnSetup setup;
  Child child;
  Fd child_in, child_out, child_err;
  if (options.controlling_terminal) {
    // Opened after setsid() (which posix_spawn runs before the file
    // actions) and without O_NOCTTY, so it becomes the controlling terminal.
    posix_spawn_file_actions_addopen(&setup.actions, 0, options.controlling_terminal->c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, 0, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, 0, 2);
  } else {
    TRYV(plan_stream(setup, options.stdin_mode, 0, true, child.stdin_, child_in));
    TRYV(plan_stream(setup, options.stdout_mode, 1, false, child.stdout_, child_out));
    TRYV(plan_stream(setup, options.stderr_mode, 2, false, child.stderr_, child_err));
  }
  // A dup2 onto the same number clears close-on-exec in the child alone.
  for (const int fd : options.inherited_fds) posix_spawn_file_actions_adddup2(&setup.actions, fd, fd);
  TRYV(close_the_rest(setup, options.inherited_fds));
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd->c_str());
  set_attributes(setup, options);

  std::vector<char*> argv = c_strings(plan.argv);
  std::vector<char*> envp = c_strings(plan.env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, plan.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail(os_error(rc));
  TRYV(child.take_up(pid, options, options.new_process_group || options.controlling_terminal.has_value()));
  return child;
}

Status Child::take_up(pid_t pid, const SpawnOptions& options, bool own_group) {
  pid_ = pid;
  own_group_ = own_group;
  keeps_detached_ = options.keeps_what_it_detaches;
  // A descriptor that becomes readable when the child ends, so a run wakes
  // at the exit instead of at its next poll. Older kernels lack it: the run
  // then notices the exit at its poll interval.
  exit_fd_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (options.outlives_application) return {};
  // Unlisted, it could outlive us: a child the keeper cannot take is
  // ended by its handle and the spawn fails.
  const keeper::Kind kind = options.controlling_terminal     ? keeper::Kind::session
                            : options.keeps_what_it_detaches ? keeper::Kind::process_alone
                                                             : keeper::Kind::process;
  const pid_t target = own_group_ && !options.controlling_terminal ? -pid : pid;
  listed_start_ = TRY(keeper::watch(target, kind));
  listed_ = target;
  listed_kind_ = static_cast<int32_t>(kind);
  return {};
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      keeps_detached_(other.keeps_detached_),
      listed_(std::exchange(other.listed_, 0)),
      listed_kind_(other.listed_kind_),
      listed_start_(other.listed_start_),
      status_(std::move(other.status_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      exit_fd_(std::move(other.exit_fd_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    end_now();
    pid_ = std::exchange(other.pid_, -1);
    own_group_ = other.own_group_;
    keeps_detached_ = other.keeps_detached_;
    listed_ = std::exchange(other.listed_, 0);
    listed_kind_ = other.listed_kind_;
    listed_start_ = other.listed_start_;
    status_ = std::move(other.status_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    exit_fd_ = std::move(other.exit_fd_);
  }
  return *this;
}

Child::~Child() {
  // Close our pipe ends first so a child blocked on them is not kept alive
  // by us, then make sure it is gone and reaped.
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  end_now();
}

void Child::end_now() {
  if (pid_ > 0 && !status_) {
    kill_group(SIGKILL);
    kill(SIGKILL);
    wait();
  }
}

std::optional<ExitStatus> Child::try_wait() {
  if (status_ || pid_ <= 0) return status_;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    record_end(raw);
  } else if (r < 0) {
    // Reaped elsewhere (or never ours): nothing more to wait for.
    record_end(std::nullopt);
  }
  return status_;
}

std::optional<ExitStatus> Child::peek() {
  if (status_ || pid_ <= 0) return status_;
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return try_wait();  // not ours to wait for: as try_wait answers
  if (info.si_pid != pid_) return std::nullopt;
  ExitStatus st;
  if (info.si_code == CLD_EXITED) {
    st.code = info.si_status;
  } else {
    st.signal = info.si_status;
  }
  return st;
}

ExitStatus Child::wait() {
  if (status_ || pid_ <= 0) return status_.value_or(ExitStatus{});
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  record_end(r == pid_ ? std::optional<int>(raw) : std::nullopt);
  return *status_;
}

void Child::record_end(std::optional<int> raw) {
  status_ = raw ? decode_status(*raw) : ExitStatus{};
  if (listed_ != 0) keeper::forget(std::exchange(listed_, 0), static_cast<keeper::Kind>(listed_kind_), listed_start_);
}

void Child::kill(int sig) {
  // Once reaped, the pid may belong to someone else.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

void Child::kill_group(int sig) {
  if (pid_ > 0 && own_group_) ::kill(-pid_, sig);
}

namespace {

// The largest read from an output pipe.
constexpr size_t kReadChunk = 64 * 1024;
// What is still taken from a pipe once reading stops: what already sits in
// it, and no more than this, so a writer that never pauses cannot keep us.
constexpr size_t kLastDrainBytes = 1 << 20;

void set_nonblocking(const Fd& fd) {
  if (fd) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
}

// Splits a byte stream into lines for a callback, the way lossy_lines reads
// them from a pipe. A line that grows past `longest` without its end stops
// the feeding for good: its bytes are dropped, and nothing after them
// reaches the callback.
class LineFeeder {
 public:
  LineFeeder(const std::function<void(const std::string&)>& sink, size_t longest, bool raw)
      : sink_(sink), longest_(longest), raw_(raw) {}
  void feed(std::string_view bytes) {
    if (!sink_ || overlong_) return;
    // Only the new bytes are searched: what was pending holds no line feed,
    // so a long line arriving in many reads is not searched once per read.
    size_t searched = pending_.size();
    pending_.append(bytes);
    size_t start = 0;
    for (size_t nl; (nl = pending_.find('\n', searched)) != std::string::npos; start = searched = nl + 1) {
      if (nl - start > longest_) return give_up();
      hand(std::string_view(pending_).substr(start, nl - start), true);
    }
    pending_.erase(0, start);
    if (pending_.size() > longest_) give_up();
  }
  void finish() {
    if (sink_ && !overlong_ && !pending_.empty()) hand(pending_, false);
    pending_.clear();
  }
  bool overlong() const { return overlong_; }

 private:
  void hand(std::string_view line, bool ended) {
    if (!raw_) {
      sink_(lossy_lines::line_text(line));
      return;
    }
    std::string bytes(line);
    if (ended) bytes.push_back('\n');
    sink_(bytes);
  }

  void give_up() {
    overlong_ = true;
    pending_.clear();
    pending_.shrink_to_fit();
  }

  const std::function<void(const std::string&)>& sink_;
  size_t longest_;
  bool raw_;
  std::string pending_;
  bool overlong_ = false;
};

// One output pipe being captured into its RunOutput fields.
class Capture {
 public:
  Capture(Fd fd, std::string& sink, bool& truncated, std::optional<size_t> cap, PastCap past_cap,
          const std::function<void(const std::string&)>& on_line, size_t longest_line, bool raw_lines, size_t chunk,
          bool keep)
      : fd_(std::move(fd)),
        sink_(sink),
        truncated_(truncated),
        cap_(cap),
        past_cap_(past_cap),
        lines_(on_line, longest_line, raw_lines),
        chunk_(std::clamp<size_t>(chunk, 1, kReadChunk)),
        keep_(keep) {
    set_nonblocking(fd_);
  }

  bool open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  const std::optional<std::string>& error() const { return error_; }
  // Past its cap under PastCap::kill, or a line past the longest: the run
  // must end now.
  bool wants_kill() const { return cap_kill_ || lines_.overlong(); }
  bool line_too_long() const { return lines_.overlong(); }

  // Reads one chunk if there is one; the pipe is closed at its end, at a
  // read error, or past the cap under PastCap::stop. Answers the bytes read.
  size_t read_some() {
    char buf[kReadChunk];
    ssize_t n;
    do {
      n = ::read(fd_.get(), buf, chunk_);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n < 0) error_ = os_error(errno);
    if (n <= 0) {
      close();
      return 0;
    }
    keep(std::string_view(buf, static_cast<size_t>(n)));
    return static_cast<size_t>(n);
  }

  // Takes what is already in the pipe, then stops reading.
  void drain_and_close() {
    for (size_t taken = 0; open() && taken < kLastDrainBytes;) {
      const size_t n = read_some();
      if (n == 0) break;
      taken += n;
    }
    close();
  }

 private:
  void keep(std::string_view bytes) {
    // A line past the longest ended what this stream is read for.
    if (lines_.overlong()) return;
    if (!keep_) {
      lines_.feed(bytes);
      return;
    }
    if (cap_ && past_cap_ == PastCap::keep_last) {
      keep_last(bytes);
      return;
    }
    const bool over = cap_ && bytes.size() > *cap_ - std::min(*cap_, sink_.size());
    if (over) {
      truncated_ = true;
      bytes = bytes.substr(0, *cap_ - std::min(*cap_, sink_.size()));
    }
    sink_.append(bytes);
    lines_.feed(bytes);
    // Under kill the pipe stays open until the kill: closed first, it could
    // end the child by SIGPIPE before we do.
    if (over && past_cap_ == PastCap::kill) cap_kill_ = true;
    if (over && past_cap_ == PastCap::stop) close();
  }

  // The front is dropped only once the sink holds twice the cap, so the
  // bytes are moved a bounded number of times per cap read.
  void keep_last(std::string_view bytes) {
    sink_.append(bytes);
    lines_.feed(bytes);
    if (sink_.size() <= *cap_) return;
    truncated_ = true;
    if (sink_.size() / 2 >= *cap_) settle();
  }

 public:
  // Under PastCap::keep_last, leaves exactly the last `cap` bytes.
  void settle() {
    if (cap_ && past_cap_ == PastCap::keep_last && sink_.size() > *cap_) sink_.erase(0, sink_.size() - *cap_);
  }

 private:
  void close() {
    if (!fd_) return;
    fd_.reset();
    lines_.finish();
  }

  Fd fd_;
  std::string& sink_;
  bool& truncated_;
  std::optional<size_t> cap_;
  PastCap past_cap_;
  LineFeeder lines_;
  size_t chunk_;
  std::optional<std::string> error_;
  bool cap_kill_ = false;
  bool keep_ = true;  // false: lines only, nothing collected
};

// The child's standard input, written as far as the pipe takes it each time
// it has room, so a child that does not read never blocks the run.
class Feed {
 public:
  Feed(Fd fd, std::string_view data) : fd_(std::move(fd)), rest_(data) {
    set_nonblocking(fd_);
    if (rest_.empty()) fd_.reset();
  }
  bool open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  const std::optional<std::string>& error() const { return error_; }

  void write_some() {
    const ssize_t n = ::write(fd_.get(), rest_.data(), rest_.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) {
      error_ = os_error(errno);  // EPIPE: the child is gone or closed its input
      fd_.reset();
      return;
    }
    rest_.remove_prefix(static_cast<size_t>(n));
    if (rest_.empty()) fd_.reset();
  }
  // At the child's end: what was not written by then never will be.
  void close() {
    if (fd_ && !rest_.empty() && !error_) error_ = os_error(EPIPE);
    fd_.reset();
  }

 private:
  Fd fd_;
  std::string_view rest_;
  std::optional<std::string> error_;
};

// The pipes of one run, serviced together by poll().
struct Pipes {
  Feed& input;
  Capture& out;
  Capture& err;
  int exit_fd = -1;  // readable once the child has ended (see Child::exit_fd)

  bool reading() const { return out.open() || err.open(); }
  bool cap_reached() const { return out.wants_kill() || err.wants_kill(); }
  bool line_too_long() const { return out.line_too_long() || err.line_too_long(); }

  // Waits up to `wait` for any pipe to be ready and services what is; with
  // no pipe left it simply sleeps.
  void service(std::chrono::steady_clock::duration wait) {
    pollfd fds[4];
    nfds_t n = 0;
    if (exit_fd >= 0) fds[n++] = {exit_fd, POLLIN, 0};
    if (input.open()) fds[n++] = {input.fd(), POLLOUT, 0};
    if (out.open()) fds[n++] = {out.fd(), POLLIN, 0};
    if (err.open()) fds[n++] = {err.fd(), POLLIN, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max<std::chrono::steady_clock::duration>(wait, std::chrono::steady_clock::duration::zero()));
    const timespec timeout{static_cast<time_t>(ns.count() / 1'000'000'000), static_cast<long>(ns.count() % 1'000'000'000)};
    if (::ppoll(fds, n, &timeout, nullptr) <= 0) return;  // time up or EINTR: the caller looks again
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == exit_fd) {
        exit_fd = -1;  // ended: the caller reaps; stays readable, so not polled again
      } else if (input.open() && fds[i].fd == input.fd()) {
        input.write_some();
      } else if (out.open() && fds[i].fd == out.fd()) {
        out.read_some();
      } else if (err.open() && fds[i].fd == err.fd()) {
        err.read_some();
      }
    }
  }

  void drain_and_close() {
    out.drain_and_close();
    err.drain_and_close();
  }
};

void signal_run(Child& child, int sig) {
  if (child.has_own_group()) child.kill_group(sig);
  child.kill(sig);
}

// A run cut at its deadline, a cancel or a cap: the signals to the child
// (its whole group when it leads one) and to what the child took out of
// its group (a group or session of its own), which the group's kill does
// not reach and which, its parent gone, nothing else would end. Those are
// found before the first signal, while the tree is whole, and get SIGKILL
// with the group, or after the reap when the child ended in its grace.
class Cut {
 public:
  explicit Cut(Child& child) : child_(child) {}
  void signal(int sig) {
    if (!begun_ && child_.has_own_group() && !child_.keeps_detached()) strays_ = detached_descendants(child_.pid());
    begun_ = true;
    signal_run(child_, sig);
    if (sig == SIGKILL) end_strays();
  }
  void end_strays() {
    for (const pid_t target : strays_) ::kill(target, SIGKILL);
    strays_.clear();
  }

 private:
  Child& child_;
  bool begun_ = false;
  std::vector<pid_t> strays_;
};

// Polls for the exit every poll interval while servicing the pipes; at the
// deadline kills (SIGKILL, or SIGTERM and SIGKILL after the grace) and
// reaps. The exit check comes first, so an exit seen late still counts.
ExitStatus wait_or_cut(Child& child, Cut& cut, Pipes& pipes, const RunOptions& options,
                       const std::optional<Deadline>& deadline, RunOutput& result) {
  using Clock = std::chrono::steady_clock;
  std::optional<Deadline> kill_at;  // after a SIGTERM
  for (;;) {
    if (auto status = child.try_wait()) return *status;
    if (pipes.cap_reached()) {
      result.killed_at_cap = !pipes.line_too_long();
      cut.signal(SIGKILL);
      return child.wait();
    }
    const auto now = Clock::now();
    if (kill_at && now >= *kill_at) {
      cut.signal(SIGKILL);
      return child.wait();
    }
    if (!kill_at && options.cancelled && options.cancelled()) result.cancelled = true;
    if (!kill_at && (result.cancelled || (deadline && now >= *deadline))) {
      result.timed_out = !result.cancelled;
      if (!options.term_grace) {
        cut.signal(SIGKILL);
        return child.wait();
      }
      cut.signal(SIGTERM);
      kill_at = now + *options.term_grace;
    }
    Deadline wake = now + options.poll_interval;
    if (kill_at) {
      wake = std::min(wake, *kill_at);
    } else if (deadline) {
      wake = std::min(wake, *deadline);
    }
    pipes.service(wake - now);
  }
}

ExitStatus wait_for_end(Child& child, Pipes& pipes, const RunOptions& options, const std::optional<Deadline>& deadline,
                        RunOutput& result) {
  Cut cut(child);
  const ExitStatus status = wait_or_cut(child, cut, pipes, options, deadline, result);
  cut.end_strays();
  return status;
}

// After the reap: reads on until both pipes end or the grace is over.
void read_after_end(Pipes& pipes, std::chrono::milliseconds grace, bool& abandoned) {
  const Deadline until = std::chrono::steady_clock::now() + grace;
  for (auto now = std::chrono::steady_clock::now(); pipes.reading() && now < until;
       now = std::chrono::steady_clock::now()) {
    pipes.service(until - now);
  }
  if (!pipes.reading()) return;
  abandoned = true;
  pipes.drain_and_close();
}

}  // namespace

Result<RunOutput> run_bounded(const RunOptions& options, RunDeadline deadline) {
  SpawnOptions spawn = options.spawn;
  if (options.stdin_data) spawn.stdin_mode = Stdio::pipe;
  if (spawn.stdin_mode == Stdio::pipe) ignore_sigpipe();
  return run_spawned(TRY(Child::spawn(spawn)), options, deadline);
}

RunOutput run_spawned(Child child, const RunOptions& options, RunDeadline deadline) {
  if (options.stdin_data) ignore_sigpipe();
  RunOutput result;
  Feed input(child.take_stdin(), options.stdin_data ? std::string_view(*options.stdin_data) : std::string_view());
  // A combined capture points both streams at `out`: the one thread
  // servicing them appends in arrival order.
  const bool combined = options.combined_cap.has_value();
  Capture out(child.take_stdout(), result.out, result.out_truncated,
              combined ? options.combined_cap : options.stdout_cap, options.past_cap, options.on_stdout_line,
              options.longest_line, options.raw_lines, options.read_chunk,
              options.keep_output && (options.keep_stdout || combined));
  Capture err(child.take_stderr(), combined ? result.out : result.err,
              combined ? result.out_truncated : result.err_truncated,
              combined ? options.combined_cap : options.stderr_cap, options.past_cap, options.on_stderr_line,
              options.longest_line, options.raw_lines, options.read_chunk, options.keep_output);
  Pipes pipes{input, out, err, child.exit_fd()};

  result.status = wait_for_end(child, pipes, options, deadline.at(), result);
  input.close();
  result.write_error = input.error();
  // Reaped, the leader's id still names its group while any member lives:
  // no new process gets that id before then.
  if (options.end_group) child.kill_group(SIGKILL);
  read_after_end(pipes, options.reader_grace, result.abandoned);
  out.settle();
  err.settle();
  result.line_too_long = pipes.line_too_long();
  result.out_read_error = out.error();
  result.err_read_error = err.error();
  return result;
}

std::optional<std::filesystem::path> find_on_path(const std::string& name, const std::optional<std::string>& path_var) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    int err = 0;
    if (is_executable_file(name, err)) return std::filesystem::path(name);
    return std::nullopt;
  }
  std::string path;
  if (path_var) {
    path = *path_var;
  } else if (auto v = env::value_even_empty("PATH")) {
    // As execvp reads it: an empty PATH is a search path of its own.
    path = std::move(*v);
  } else {
    path = kDefaultPath;
  }
  auto found = search_path(name, path);
  if (!found) return std::nullopt;
  return std::filesystem::path(*found);
}

std::vector<std::string> search_folders(std::string_view path_var) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  std::vector<std::string> folders;
  while (true) {
    const size_t colon = path_var.find(':');
    const std::string_view entry = path_var.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    else if (!ec) folders.push_back((here / (entry.empty() ? "." : entry)).string());
    if (colon == std::string_view::npos) return folders;
    path_var.remove_prefix(colon + 1);
  }
}

std::optional<std::string> anchored_search_path() {
  // Unset stays unset: the children then search exec's own default path.
  const auto path = env::value_even_empty("PATH");
  if (!path) return std::nullopt;
  const std::vector<std::string> folders = search_folders(*path);
  // An empty PATH would be searched as the current folder.
  if (folders.empty()) return std::nullopt;
  std::string anchored = folders.front();
  for (size_t i = 1; i < folders.size(); ++i) anchored += ":" + folders[i];
  return anchored;
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

void keep_inherited_descriptors_from_children() { (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); }

}  // namespace tarvo::process
