#include "background/long_child.h"

#include <signal.h>

#include <thread>

#include "background/detached.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::background {

namespace {

constexpr std::chrono::milliseconds kGracePoll{20};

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
  pipe.reset();
  if (reader.on_end) reader.on_end(std::move(error));
}

}  // namespace

Result<LongChild> LongChild::spawn(process::SpawnOptions spawn) {
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.stdout_mode = process::Stdio::pipe;
  spawn.stderr_mode = process::Stdio::pipe;
  spawn.new_process_group = true;
  spawn.controlling_terminal.reset();
  // A write to a child that has gone must fail with EPIPE, never end us.
  process::ignore_sigpipe();
  return LongChild(TRY(process::Child::spawn(spawn)));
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
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    input_ = std::move(other.input_);
  }
  return *this;
}

LongChild::~LongChild() { stop(); }

Status LongChild::read(Fd& pipe, LineReader reader) {
  if (!pipe) return fail(os_error(EBADF));
  return spawn_detached([pipe = std::move(pipe), reader = std::move(reader)]() mutable {
    read_lines(std::move(pipe), reader);
  });
}

Status LongChild::read_stdout(LineReader reader) { return read(out_, std::move(reader)); }
Status LongChild::read_stderr(LineReader reader) { return read(err_, std::move(reader)); }

Status LongChild::write(std::string_view bytes) {
  if (!input_) return fail(os_error(EBADF));
  auto held = input_->lock();
  if (held.poisoned()) return fail(os_error(EBADF));
  return fs::write_all(held->get(), bytes);
}

process::ExitStatus LongChild::stop(std::chrono::milliseconds term_grace) {
  if (child_.pid() <= 0) return {};
  // Once stopped, the group's id may be anyone's again.
  if (stopped_) return child_.wait();
  stopped_ = true;
  if (term_grace > std::chrono::milliseconds::zero() && !child_.try_wait()) {
    child_.kill_group(SIGTERM);
    const auto until = std::chrono::steady_clock::now() + term_grace;
    while (!child_.try_wait() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kGracePoll);
  }
  // The group goes too when its leader has already ended: the leader's id
  // names the group while any member lives.
  child_.kill_group(SIGKILL);
  child_.kill(SIGKILL);
  return child_.wait();
}

Status LongChild::let_go() {
  if (child_.pid() <= 0 || child_.try_wait()) return {};
  return spawn_detached([running = std::move(child_)]() mutable { running.wait(); });
}

}  // namespace tarvo::background
