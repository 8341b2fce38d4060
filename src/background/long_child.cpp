#include "background/long_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "background/detached.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/reaper.h"

namespace tarvo::background {

namespace {

constexpr std::chrono::milliseconds kGracePoll{20};
constexpr size_t kDrainChunk = 8192;
// How long a reaper asked to end everything may take before the group is
// killed from here: it only kills and reaps, so only a stopped or frozen
// reaper takes that long.
constexpr std::chrono::seconds kReaperPatience{5};

// Reads and drops what is left of the output, up to its end or a failed read.
void drain(int fd) {
  char buffer[kDrainChunk];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

void read_lines(Fd pipe, const LineReader& reader) {
  std::optional<std::string> error;
  {
    process::PipeLines lines(pipe.get(), reader.longest, reader.utf8);
    for (;;) {
      auto line = lines.next();
      if (!line) {
        error = std::move(line).error();
        break;
      }
      if (!*line) break;
      if (reader.on_line && !reader.on_line(std::move(**line), lines.overlong())) break;
    }
  }
  if (error && reader.drain_after_error) drain(pipe.get());
  pipe.reset();
  if (reader.on_end) reader.on_end(std::move(error));
}

void read_chunks(Fd pipe, const ChunkReader& reader) {
  std::optional<std::string> error;
  std::string buffer(std::max<size_t>(reader.chunk, 1), '\0');
  for (;;) {
    const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = os_error(errno);
    if (n <= 0) break;
    if (reader.on_bytes && !reader.on_bytes(std::string_view(buffer.data(), static_cast<size_t>(n)))) break;
  }
  pipe.reset();
  if (reader.on_end) reader.on_end(std::move(error));
}

void read_stream(Fd pipe, const LineReader& reader) { read_lines(std::move(pipe), reader); }
void read_stream(Fd pipe, const ChunkReader& reader) { read_chunks(std::move(pipe), reader); }

// Blocks until the child has ended, leaving it unreaped: its id keeps
// naming its group until stop() has ended that group.
// False when it cannot be waited for (reaped elsewhere).
bool await_end(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

}  // namespace

Result<LongChild> LongChild::spawn(process::SpawnOptions spawn) {
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.new_process_group = true;
  spawn.controlling_terminal.reset();
  // A write to a child that has gone must fail with EPIPE, never end us.
  process::ignore_sigpipe();
  if (spawn.keeps_what_it_detaches || spawn.outlives_application) {
    LongChild child(TRY(process::Child::spawn(spawn)));
    child.keeps_detached_ = spawn.keeps_what_it_detaches;
    return child;
  }
  // Under a reaper, what the child leaves, in any group or session, ends
  // with it, even what has lost its parent in the child's tree meanwhile.
  auto reaped = TRY(process::spawn_reaped(spawn));
  LongChild child(std::move(reaped.reaper));
  child.program_ = reaped.program;
  child.control_ = std::move(reaped.control);
  return child;
}

LongChild::LongChild(process::Child child) : child_(std::move(child)) {
  out_ = child_.take_stdout();
  err_ = child_.take_stderr();
  input_ = std::make_shared<Guarded<Fd>>(std::in_place, child_.take_stdin());
}

LongChild& LongChild::operator=(LongChild&& other) noexcept {
  if (this != &other) {
    stop();
    child_ = std::move(other.child_);
    stopped_ = other.stopped_;
    keeps_detached_ = other.keeps_detached_;
    program_ = other.program_;
    control_ = std::move(other.control_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    input_ = std::move(other.input_);
  }
  return *this;
}

LongChild::~LongChild() { stop(); }

template <class Reader>
Status LongChild::read(Fd& pipe, Reader reader) {
  if (!pipe) return fail(os_error(EBADF));
  return spawn_detached([pipe = std::move(pipe), reader = std::move(reader)]() mutable {
    read_stream(std::move(pipe), reader);
  });
}

Status LongChild::read_stdout(LineReader reader) { return read(out_, std::move(reader)); }
Status LongChild::read_stderr(LineReader reader) { return read(err_, std::move(reader)); }
Status LongChild::read_stdout(ChunkReader reader) { return read(out_, std::move(reader)); }
Status LongChild::read_stderr(ChunkReader reader) { return read(err_, std::move(reader)); }

std::optional<process::ExitStatus> LongChild::wait_for(std::chrono::milliseconds limit) {
  if (auto status = child_.peek()) return status;
  if (child_.exit_fd() >= 0) {
    pollfd ended{child_.exit_fd(), POLLIN, 0};
    ::poll(&ended, 1, static_cast<int>(limit.count()));
  } else {
    std::this_thread::sleep_for(limit);
  }
  return child_.peek();
}

Status LongChild::write(std::string_view bytes) {
  if (!input_) return fail(os_error(EBADF));
  auto held = input_->lock();
  if (held.poisoned()) return fail(os_error(EBADF));
  return fs::write_all(held->get(), bytes);
}

process::ExitStatus LongChild::stop(std::chrono::milliseconds term_grace) {
  if (child_.pid() <= 0) return {};
  // Once stopped, the group's id may be anyone's again.
  if (stopped_ || child_.reaped()) return child_.wait();
  stopped_ = true;
  // Found before any signal, while the tree is whole: once the group has
  // gone, what it took out of it has no parent of ours left to find it by.
  // Under a reaper, the reaper finds them.
  std::vector<pid_t> detached = keeps_detached_ || control_ ? std::vector<pid_t>{}
                                                            : process::detached_descendants(child_.pid());
  if (term_grace > std::chrono::milliseconds::zero() && !child_.peek()) {
    child_.kill_group(SIGTERM);
    const auto until = std::chrono::steady_clock::now() + term_grace;
    while (!child_.peek() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kGracePoll);
  }
  if (control_ && !child_.peek()) {
    process::end_reaped(control_);
    // A reaper that does not answer is killed from here, with what can
    // still be found of its tree.
    if (!wait_for(kReaperPatience)) detached = process::detached_descendants(child_.pid());
  }
  // The group goes too when its leader has already ended: the leader, a
  // zombie until the wait below, keeps the group's id reserved.
  child_.kill_group(SIGKILL);
  child_.kill(SIGKILL);
  for (const pid_t target : detached) ::kill(target, SIGKILL);
  return child_.wait();
}

Status LongChild::let_go() {
  if (child_.pid() <= 0) return {};
  if (child_.peek()) {
    // Ended already: what it left in its group goes, as at any end.
    stop();
    return {};
  }
  // The waiter ends the group as stop() does, before the reap: once the
  // leader is reaped the keeper forgets the group, and what it left there
  // would outlive us.
  // The reaper's order goes along: once closed, it would end everything.
  LongChild running(std::move(child_));
  running.program_ = program_;
  running.control_ = std::move(control_);
  return spawn_detached([running = std::move(running)]() mutable {
    if (await_end(running.child_.pid())) {
      running.stop();
    } else {
      running.child_.wait();  // reaped elsewhere: its ids may be anyone's, so nothing is signalled
    }
  });
}

}  // namespace tarvo::background
