#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "support/text.h"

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
Result<std::string> search_path(const std::string& name, const std::string& path_var) {
  bool denied = false;
  size_t start = 0;
  while (true) {
    const size_t colon = path_var.find(':', start);
    std::string dir = path_var.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    int err = 0;
    if (is_executable_file(candidate, err)) return candidate;
    if (err == EACCES) denied = true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return fail(os_error_text(denied ? EACCES : ENOENT));
}

// Opens a pipe whose ends are close-on-exec, so concurrent spawns on other
// threads never inherit them; the spawn's dup2 clears the flag on the copy
// the child keeps.
Result<std::pair<Fd, Fd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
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

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() { reset(); }

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Child> Child::spawn(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return fail(os_error_text(ENOENT));
  const std::vector<std::string> env = build_env(options);

  std::string program = options.argv[0];
  if (program.find('/') == std::string::npos) {
    // The child's own PATH decides, as when the child itself would search.
    program = TRY(search_path(program, env_value(env, "PATH").value_or(kDefaultPath)));
  }

  SpawnSetup setup;
  Child child;
  Fd child_in, child_out, child_err;
  auto plan = [&](Stdio mode, int target, bool for_input, Fd& parent_end, Fd& child_end) -> Status {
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
  };
  if (options.controlling_terminal) {
    // Opened after setsid() (which posix_spawn runs before the file
    // actions) and without O_NOCTTY, so it becomes the controlling terminal.
    posix_spawn_file_actions_addopen(&setup.actions, 0, options.controlling_terminal->c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, 0, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, 0, 2);
  } else {
    TRYV(plan(options.stdin_mode, 0, true, child.stdin_, child_in));
    TRYV(plan(options.stdout_mode, 1, false, child.stdout_, child_out));
    TRYV(plan(options.stderr_mode, 2, false, child.stderr_, child_err));
  }

  if (options.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd->c_str());

  // The child starts with default signal handling and an empty mask: a
  // parent that ignores SIGPIPE must not pass that on.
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

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));
  child.pid_ = pid;
  child.own_group_ = options.new_process_group || options.controlling_terminal.has_value();
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      status_(std::move(other.status_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !status_) {
      kill(SIGKILL);
      wait();
    }
    pid_ = std::exchange(other.pid_, -1);
    own_group_ = other.own_group_;
    status_ = std::move(other.status_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() {
  // Close our pipe ends first so a child blocked on them is not kept alive
  // by us, then make sure it is gone and reaped.
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (pid_ > 0 && !status_) {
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
    status_ = decode_status(raw);
  } else if (r < 0) {
    // Reaped elsewhere (or never ours): nothing more to wait for.
    status_ = ExitStatus{};
  }
  return status_;
}

ExitStatus Child::wait() {
  if (status_ || pid_ <= 0) return status_.value_or(ExitStatus{});
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? decode_status(raw) : ExitStatus{};
  return *status_;
}

void Child::kill(int sig) {
  // Once reaped, the pid may belong to someone else.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

void Child::kill_group(int sig) {
  if (pid_ > 0 && own_group_) ::kill(-pid_, sig);
}

namespace {

// Splits a byte stream into lines for the callbacks: LF ends a line, one
// CR before it goes, invalid UTF-8 is replaced.
class LineFeeder {
 public:
  explicit LineFeeder(const std::function<void(const std::string&)>& sink) : sink_(sink) {}
  void feed(std::string_view bytes) {
    if (!sink_) return;
    pending_.append(bytes);
    size_t start = 0;
    while (true) {
      const size_t nl = pending_.find('\n', start);
      if (nl == std::string::npos) break;
      emit(std::string_view(pending_).substr(start, nl - start));
      start = nl + 1;
    }
    pending_.erase(0, start);
  }
  void finish() {
    if (sink_ && !pending_.empty()) emit(pending_);
    pending_.clear();
  }

 private:
  void emit(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    sink_(text::lossy_utf8(line));
  }
  const std::function<void(const std::string&)>& sink_;
  std::string pending_;
};

// Waits for fd to become ready, giving up when stop is set.
bool wait_ready(int fd, short events, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, 50);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

// Reads until end of stream; once `stop` is set it takes only what is
// already in the pipe, so output written just before a kill is kept.
void drain(Fd fd, std::string& out, const std::function<void(const std::string&)>& on_line,
           const std::atomic<bool>& stop, std::atomic<int>& running) {
  LineFeeder lines(on_line);
  char buf[8192];
  while (true) {
    const bool stopping = stop.load();
    pollfd p{fd.get(), POLLIN, 0};
    const int r = ::poll(&p, 1, stopping ? 0 : 50);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      if (stopping) break;
      continue;
    }
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    lines.feed(std::string_view(buf, static_cast<size_t>(n)));
  }
  lines.finish();
  running.fetch_sub(1);
}

void feed_stdin(Fd fd, const std::string& data, const std::atomic<bool>& stop) {
  // Non-blocking so that a child that never reads cannot hold this thread
  // past the run.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  size_t done = 0;
  while (done < data.size() && wait_ready(fd.get(), POLLOUT, stop)) {
    const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;  // EPIPE: the child is gone or closed its input
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

Result<RunOutput> run_bounded(const RunOptions& options) {
  SpawnOptions spawn = options.spawn;
  spawn.stdin_mode = options.stdin_data ? Stdio::pipe : Stdio::null;
  if (options.stdin_data) ignore_sigpipe();
  Child child = TRY(Child::spawn(spawn));

  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + options.deadline;
  RunOutput result;
  std::atomic<bool> stop{false};
  std::atomic<int> readers{0};
  std::vector<std::thread> threads;
  if (Fd in = child.take_stdin()) {
    threads.emplace_back(feed_stdin, std::move(in), std::cref(*options.stdin_data), std::cref(stop));
  }
  if (Fd out = child.take_stdout()) {
    readers.fetch_add(1);
    threads.emplace_back(drain, std::move(out), std::ref(result.out), std::cref(options.on_stdout_line),
                         std::cref(stop), std::ref(readers));
  }
  if (Fd err = child.take_stderr()) {
    readers.fetch_add(1);
    threads.emplace_back(drain, std::move(err), std::ref(result.err), std::cref(options.on_stderr_line),
                         std::cref(stop), std::ref(readers));
  }

  auto kill_at_deadline = [&] {
    if (options.kill_group && child.has_own_group()) child.kill_group(SIGKILL);
    child.kill(SIGKILL);
  };
  while (true) {
    if (auto st = child.try_wait()) {
      result.status = *st;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_at_deadline();
      result.status = child.wait();
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        options.poll_interval, deadline - std::chrono::steady_clock::now()));
  }
  // Output still arriving after the exit comes from the child's own children
  // holding the pipes; it is read until the deadline at most.
  while (readers.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(options.poll_interval, std::chrono::milliseconds(20)));
  }
  if (readers.load() > 0 && options.kill_group && child.has_own_group()) child.kill_group(SIGKILL);
  stop.store(true);
  for (auto& t : threads) t.join();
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
  } else if (const char* v = std::getenv("PATH")) {
    path = v;
  } else {
    path = kDefaultPath;
  }
  auto found = search_path(name, path);
  if (!found) return std::nullopt;
  return std::filesystem::path(*found);
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace tarvo::process
