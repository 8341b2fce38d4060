// One uv run of the set-up: uv in a process group of its own, a reader
// thread per output stream feeding one channel, and the caller polling for
// new lines, the cancel marker, the time limit and uv's exit.
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "background/detached.h"
#include "graphify/constants.h"
#include "graphify/limits.h"
#include "graphify/setup.h"
#include "optional_integrations/redact.h"
#include "support/lossy_lines.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPoll{150};
// How long the readers may still take once uv has ended and its group was
// killed: what uv wrote last is already in the pipes.
constexpr std::chrono::seconds kDrainLimit{2};
constexpr size_t kMaxLines = 80;
constexpr size_t kLineChars = 240;

constexpr std::string_view kTimedOut = "A atualização do Graphify excedeu 20 minutos. Tente novamente com um projeto menor.";

struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  int ended = 0;

  std::deque<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  // Waits at most `limit` for a line; answers at once when one is there.
  void wait_for_line(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [&] { return !lines.empty(); });
  }
  bool wait_for_readers(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return ended == 2; });
  }
};

void start_reader(const std::shared_ptr<Channel>& channel, Fd pipe) {
  auto started = background::spawn_detached([channel, pipe = std::move(pipe)]() mutable {
    auto lines = lossy_lines::lossy_lines(pipe.get());
    while (auto line = lines.next()) {
      std::lock_guard lock(channel->mutex);
      channel->lines.push_back(std::move(*line));
      channel->changed.notify_all();
    }
    pipe.reset();
    std::lock_guard lock(channel->mutex);
    ++channel->ended;
    channel->changed.notify_all();
  });
  // A job that cannot read its child has no sound way on: it ends abnormally
  // (the registration and marker are still cleared on the way out).
  if (!started) throw std::runtime_error(started.error());
}

bool blank(std::string_view line) { return text::trim(line).empty(); }

// Ends uv and everything in its group, reaps it and gives the readers a
// bounded time to see their pipes close.
void end_run(process::Child& child, Channel& channel) {
  child.kill_group(SIGKILL);
  child.kill(SIGKILL);
  child.wait();
  child.kill_group(SIGKILL);
  channel.wait_for_readers(kDrainLimit);
}

std::string exit_text(const process::ExitStatus& status) {
  const std::string code = status.code ? "Some(" + std::to_string(*status.code) + ")" : "None";
  return "O Graphify encerrou com código " + code + ".";
}

}  // namespace

Result<std::vector<std::string>> run_graphify_process(const AppHandle& app, const std::string& request_id,
                                                      const stdfs::path& uv, const stdfs::path& folder,
                                                      std::span<const std::string_view> args, std::string_view stage) {
  const stdfs::path marker = TRY(cancel_marker(request_id));
  process::SpawnOptions spawn;
  spawn.argv = {uv.string()};
  for (auto arg : args) spawn.argv.emplace_back(arg);
  spawn.cwd = folder;
  spawn.env = {{std::string(kNoRefreshVariable), std::string(kNoRefreshValue)}};
  spawn.stdin_mode = process::Stdio::null;
  spawn.new_process_group = true;
  auto started = process::Child::spawn(spawn);
  if (!started) return fail("O uv não pôde iniciar: " + started.error() + ". Instale o uv e tente novamente.");
  process::Child child = std::move(*started);
  Fd out = child.take_stdout();
  if (!out) return fail(std::string("Não consegui ler a saída do Graphify."));
  Fd err = child.take_stderr();
  if (!err) return fail(std::string("Não consegui ler os erros do Graphify."));

  auto channel = std::make_shared<Channel>();
  start_reader(channel, std::move(out));
  start_reader(channel, std::move(err));

  const auto deadline = process::deadline_in(run_limit());
  std::deque<std::string> kept;
  std::optional<process::ExitStatus> status;
  while (!status) {
    for (auto& line : channel->take()) {
      if (blank(line)) continue;
      if (kept.size() == kMaxLines) kept.pop_front();
      kept.push_back(text::take_chars(line, kLineChars));
      // uv's and Graphify's output may quote a request's headers or a
      // token: the same masking as the integrations' children.
      emit(app, request_id, stage, "running", optional_integrations::redact(line));
    }
    std::error_code ec;
    if (stdfs::exists(stdfs::symlink_status(marker, ec))) {
      end_run(child, *channel);
      return fail(std::string(kCancelled));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      end_run(child, *channel);
      return fail(std::string(kTimedOut));
    }
    status = child.try_wait();
    if (!status) channel->wait_for_line(kPoll);
  }
  // Whatever uv left running in its group goes with it.
  child.kill_group(SIGKILL);
  channel->wait_for_readers(kDrainLimit);
  for (auto& line : channel->take()) {
    if (!blank(line)) kept.push_back(text::take_chars(line, kLineChars));
  }
  if (status->success()) return std::vector<std::string>(kept.begin(), kept.end());
  if (!kept.empty()) {
    if (auto last = optional_integrations::redact(kept.back()); !last.empty()) return fail(std::move(last));
  }
  return fail(exit_text(*status));
}

}  // namespace tarvo::graphify
