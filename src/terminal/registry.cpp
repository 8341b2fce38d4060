#include "terminal/registry.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "background/detached.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/test_hooks.h"
#include "support/text.h"
#include "terminal/reader.h"
#include "terminal/session_groups.h"

namespace tarvo::terminal {

namespace {

constexpr uint16_t kDefaultCols = 100;
constexpr uint16_t kMaxCols = 500;
constexpr uint16_t kDefaultRows = 30;
constexpr uint16_t kMaxRows = 200;

uint16_t clamp_dimension(std::optional<uint16_t> given, uint16_t fallback, uint16_t max) {
  if (!given || *given == 0) return fallback;
  return std::min(*given, max);
}

// $SHELL when it is set and valid UTF-8, else /bin/bash. A set but empty
// SHELL is taken as it stands and fails to start, with a text that names
// no program: the user set it, so it is not silently replaced.
std::string shell_program() {
  auto value = env::value_even_empty("SHELL");
  if (value && text::is_valid_utf8(*value)) return std::move(*value);
  return "/bin/bash";
}

// Hang-up, a grace period, then a forced kill of every process group of
// the shell's session (its jobs too, which a shell that ends on the hang-up
// or delays it may leave running); the shell is always reaped.
// The shell is looked at without being reaped: until it is, its pid (the
// session's id) cannot be handed to another process, so the groups killed
// are surely this terminal's.
void end_shell(std::unique_ptr<Session> session, int grace_polls = TerminalRegistry::kGracePolls) {
  const pid_t shell = session->child.pid();
  for (int poll = 0; poll < grace_polls; ++poll) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(shell), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == shell) break;
    std::this_thread::sleep_for(TerminalRegistry::kGraceInterval);
  }
  kill_session_groups(shell);
  session->child.kill(SIGKILL);
  session->child.wait();
}

// A test may have the system refuse the grace its thread.
template <class Body>
Status start_grace(Body body) {
  if (test_hooks::value(test_hooks::Hook::terminal_no_thread)) return fail(os_error(EAGAIN));
  return background::spawn_detached(std::move(body));
}

std::string limit_text() {
  return "No máximo " + std::to_string(TerminalRegistry::kMaxTerminals) + " terminais abertos ao mesmo tempo.";
}

}  // namespace

PtySize terminal_size(std::optional<uint16_t> cols, std::optional<uint16_t> rows) {
  return {clamp_dimension(cols, kDefaultCols, kMaxCols), clamp_dimension(rows, kDefaultRows, kMaxRows)};
}

TerminalRegistry::TerminalRegistry(size_t input_queue_bytes)
    : map_(std::make_shared<background::Guarded<TerminalMap>>()), input_queue_bytes_(input_queue_bytes) {}

Result<OpenedTerminal> TerminalRegistry::open(const std::string& cwd, std::optional<uint16_t> cols,
                                              std::optional<uint16_t> rows, TerminalEmit emit) {
  if (!fs::is_dir(cwd, fs::Links::follow)) return fail(kFolderMissing);
  uint64_t closings = 0;
  {
    auto held = map_->lock();
    if (held.poisoned()) return fail(kUnavailable);
    if (held->size() >= kMaxTerminals) return fail(limit_text());
    closings = closings_;
  }

  const PtySize size = terminal_size(cols, rows);
  auto pty = open_pty(size);
  if (!pty) return fail(std::string(kOpenFailed) + pty.error());
  const std::string shell = shell_program();
  process::SpawnOptions spawn{
      .argv = {shell},
      .cwd = std::filesystem::path(cwd),
      .env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
      .controlling_terminal = pty->slave_path,
  };
  auto child = process::Child::spawn(spawn);
  if (!child) return fail("Não foi possível iniciar " + shell + ": " + child.error());
  pty->slave.reset();

  // From here a failure drops the child handle, which kills and reaps the
  // shell rather than leaving it behind.
  auto reader = TRY(duplicate(pty->master.get()));
  auto input = TRY(TerminalInput::start(TRY(duplicate(pty->master.get())), input_queue_bytes_));
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(std::string(kOpenFailed) + os_error(errno));
  auto reader_wake = TRY(duplicate(wake.get()));
  auto flow = OutputFlow::create();
  if (!flow) return fail(std::string(kOpenFailed) + flow.error());
  auto session = std::make_unique<Session>(
      Session{std::move(pty->master), std::move(input), std::move(*child), std::move(wake), *flow});

  test_hooks::race_point(test_hooks::Race::terminal_open);
  const std::string id = hash::uuid_v4();
  bool listed = false;
  {
    auto held = map_->lock();
    if (held.poisoned()) return fail(kUnavailable);
    // Closed with every other one while it opened: the page that asked is
    // gone, so nobody would ever close it.
    listed = closings_ == closings;
    if (listed) held->emplace(id, std::move(session));
    if (listed) test_hooks::race_point(test_hooks::Race::terminal_listed);
  }
  if (!listed) {
    session->input->stop();
    end_shell(std::move(session), 0);
    return fail(kTerminalClosed);
  }
  auto reading = start_reader(id, std::move(reader), std::move(reader_wake), std::move(*flow), std::move(emit), map_);
  if (!reading) {
    std::unique_ptr<Session> orphan;
    {
      auto held = map_->lock();
      if (auto it = held->find(id); it != held->end()) {
        orphan = std::move(it->second);
        held->erase(it);
      }
    }
    if (orphan) orphan->input->stop();
    return fail(std::string(kOpenFailed) + reading.error());
  }
  return OpenedTerminal{id, "pty", shell, size};
}

Status TerminalRegistry::write(const std::string& id, std::string_view data) {
  if (data.size() > kMaxInputBytes) return fail(kInvalidInput);
  std::shared_ptr<TerminalInput> input;
  std::shared_ptr<OutputFlow> flow;
  {
    auto held = map_->lock();
    if (held.poisoned()) return fail(kUnavailable);
    auto it = held->find(id);
    if (it == held->end()) return fail(kTerminalClosed);
    input = it->second->input;
    flow = it->second->flow;
  }
  if (data.empty()) {
    flow->acknowledged();
    return {};
  }
  return input->push(data);
}

Status TerminalRegistry::resize(const std::string& id, std::optional<uint16_t> cols, std::optional<uint16_t> rows) {
  auto held = map_->lock();
  if (held.poisoned()) return fail(kUnavailable);
  auto it = held->find(id);
  if (it == held->end()) return {};
  return resize_pty(it->second->master.get(), terminal_size(cols, rows));
}

Status TerminalRegistry::close(const std::string& id) {
  std::unique_ptr<Session> session;
  {
    // Poisoned or not: the map still holds the terminal, whose shell
    // nothing else would end.
    auto held = map_->lock();
    auto it = held->find(id);
    if (it == held->end()) return {};
    session = std::move(it->second);
    held->erase(it);
  }
  // The reader may wait on a terminal that a job left behind keeps open:
  // woken, it lets go of its descriptor and sends the exit event now.
  session->input->stop();
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = ::write(session->wake_reader.get(), &one, sizeof one);
  session->child.kill(SIGHUP);
  // The grace period runs on a thread of its own: the caller is the
  // window's thread. Should no thread start, the shell and its jobs are
  // killed at once; the session stays held here until then, since a mere
  // release would kill the shell's own group only.
  auto held = std::make_shared<std::unique_ptr<Session>>(std::move(session));
  auto started = start_grace([held] { end_shell(std::move(*held)); });
  if (!started) {
    end_shell(std::move(*held), 0);
    return fail(std::string(kClosedByForce) + started.error());
  }
  return {};
}

Status TerminalRegistry::close_all() {
  std::vector<std::string> ids;
  bool poisoned = false;
  {
    auto held = map_->lock();
    poisoned = held.poisoned();
    ++closings_;
    for (const auto& [id, session] : *held) ids.push_back(id);
  }
  Status first;
  if (poisoned) first = fail(kUnavailable);
  for (const auto& id : ids) {
    auto closed = close(id);
    if (!closed && first) first = std::move(closed);
  }
  return first;
}

size_t TerminalRegistry::open_count() const {
  auto held = map_->lock();
  return held->size();
}

}  // namespace tarvo::terminal
