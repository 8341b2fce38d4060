#include "vund/conversation_history/summarize.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "support/process.h"
#include "support/text.h"
#include "vund/conversation_history/parse_summary.h"

namespace tarvo::vund::conversation_history {

namespace {

constexpr int kPollMs = 50;

// A program path relative to our folder would be looked up again from the
// folder the agent starts in; anchor it here.
std::string program_path(const std::string& binary) {
  if (binary.find('/') == std::string::npos || binary.front() == '/') return binary;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? binary : (cwd / binary).string();
}

// Waits until `fd` is ready for `events`; false once `stop` is set (a
// process outside the agent's group may still hold the pipe) or on error.
bool wait_ready(int fd, short events, const std::atomic<bool>& stop) {
  while (true) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, kPollMs);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    if (r == 0 && stop.load()) return false;
  }
}

// Writes the whole prompt, then closes the pipe. False on a write error
// (EPIPE once the agent has gone) or when the run ended first.
bool write_prompt(Fd fd, const std::string& prompt, const std::atomic<bool>& stop) {
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  size_t done = 0;
  while (done < prompt.size()) {
    if (!wait_ready(fd.get(), POLLOUT, stop)) return false;
    const ssize_t n = ::write(fd.get(), prompt.data() + done, prompt.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd.release()) == 0;
}

// Reads the pipe to its end, never more than limit + 1 bytes; more than
// limit sets `overflow`. nullopt on a read error. The pipe closes on return,
// so an agent that goes on writing meets a broken pipe.
std::optional<std::string> read_bounded(Fd fd, size_t limit, std::atomic<bool>& overflow,
                                        const std::atomic<bool>& stop) {
  std::string out;
  std::string buffer(65536, '\0');
  while (out.size() <= limit) {
    if (!wait_ready(fd.get(), POLLIN, stop)) break;
    const size_t want = std::min(buffer.size(), limit + 1 - out.size());
    const ssize_t n = ::read(fd.get(), buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buffer.data(), static_cast<size_t>(n));
  }
  if (out.size() > limit) overflow.store(true);
  return out;
}

enum class Watch { exited, timed_out, watch_failed, overflow };

// One run's child and its three threads. Whatever happens, the whole
// process group is killed, the child reaped and the threads joined before
// the run is let go.
class SummaryRun {
 public:
  explicit SummaryRun(process::Child child) : child_(std::move(child)) {}
  SummaryRun(const SummaryRun&) = delete;
  SummaryRun& operator=(const SummaryRun&) = delete;
  ~SummaryRun() { finish(); }

  // Starts the writer and the two readers; false when a thread could not be
  // started.
  bool start(const std::string& prompt, const SummaryLimits& limits) {
    try {
      writer_ = std::thread(
          [this, in = child_.take_stdin(), &prompt]() mutable { wrote_ = write_prompt(std::move(in), prompt, stop_); });
      out_reader_ = std::thread([this, fd = child_.take_stdout(), limit = limits.max_stdout]() mutable {
        out_ = read_bounded(std::move(fd), limit, overflow_, stop_);
      });
      err_reader_ = std::thread([this, fd = child_.take_stderr(), limit = limits.max_stderr]() mutable {
        err_ok_ = read_bounded(std::move(fd), limit, overflow_, stop_).has_value();
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  Watch watch(const SummaryLimits& limits) {
    const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
    if (overflow_.load()) return Watch::overflow;
    while (true) {
      if (std::chrono::steady_clock::now() >= deadline) return Watch::timed_out;
      if (auto status = child_.try_wait()) {
        status_ = *status;
        // A status with neither code nor signal: waitpid itself failed.
        return status->code || status->signal ? Watch::exited : Watch::watch_failed;
      }
      std::this_thread::sleep_for(limits.poll);
      if (overflow_.load()) return Watch::overflow;
    }
  }

  // Kills the group and the child, reaps it and joins the threads.
  void finish() {
    if (finished_) return;
    finished_ = true;
    child_.kill_group(SIGKILL);
    child_.kill(SIGKILL);
    child_.wait();
    stop_.store(true);
    for (std::thread* t : {&writer_, &out_reader_, &err_reader_}) {
      if (t->joinable()) t->join();
    }
  }

  bool overflowed() const { return overflow_.load(); }
  bool exited_cleanly() const { return status_ && status_->success(); }
  bool wrote() const { return wrote_; }
  bool error_read() const { return err_ok_; }
  const std::optional<std::string>& output() const { return out_; }

 private:
  process::Child child_;
  std::atomic<bool> overflow_{false};
  std::atomic<bool> stop_{false};
  std::thread writer_, out_reader_, err_reader_;
  bool wrote_ = false;
  bool err_ok_ = false;
  std::optional<std::string> out_;
  std::optional<process::ExitStatus> status_;
  bool finished_ = false;
};

}  // namespace

Result<std::string> summarize(const HistorySummaryRequest& request, const SummaryLimits& limits) {
  const ValidatedRequest valid = TRY(validate_request(request, limits));
  process::ignore_sigpipe();  // a finished agent's closed stdin must be a write error

  process::SpawnOptions spawn;
  spawn.argv.push_back(program_path(valid.binary));
  for (auto& arg : print_mode_args(request)) spawn.argv.push_back(std::move(arg));
  spawn.cwd = valid.cwd;
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.stdout_mode = process::Stdio::pipe;
  spawn.stderr_mode = process::Stdio::pipe;
  spawn.new_process_group = true;
  auto child = process::Child::spawn(spawn);
  if (!child) return fail(std::string(kStartFailed));

  SummaryRun run(std::move(*child));
  if (!run.start(request.prompt, limits)) return fail(std::string(kStartFailed));
  const Watch watched = run.watch(limits);
  run.finish();

  switch (watched) {
    case Watch::timed_out: return fail(std::string(kTimedOut));
    case Watch::watch_failed: return fail(std::string(kWatchFailed));
    case Watch::overflow: return fail(std::string(kOverflow));
    case Watch::exited: break;
  }
  if (run.overflowed()) return fail(std::string(kOverflow));
  if (!run.exited_cleanly()) return fail(std::string(kRunFailed));
  if (!run.wrote() || !run.error_read()) return fail(std::string(kTransferFailed));
  if (!run.output()) return fail(std::string(kReadFailed));
  if (!text::is_valid_utf8(*run.output())) return fail(std::string(kInvalidText));
  return parse_summary(*run.output());
}

}  // namespace tarvo::vund::conversation_history
