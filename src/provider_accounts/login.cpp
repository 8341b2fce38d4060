#include "provider_accounts/login.h"

#include <unistd.h>

#include <cerrno>

#include "background/detached.h"
#include "provider_accounts/limits.h"
#include "support/text.h"
#include "support/hash.h"

namespace tarvo::provider_accounts {

// An answer the cut split in two is found whole only when what the cut kept
// of the older text can hold the longest answer.
static_assert(kBeforeCutBytes >= kMaxAnswerBytes);

using background::Guarded;
using Clock = std::chrono::steady_clock;

struct ProviderLoginState::Job {
  std::vector<std::string> answers;  // trimmed, in the order typed; never answered back
  Clock::time_point started;
  std::shared_ptr<Guarded<Transcript>> transcript;
  std::shared_ptr<Guarded<Fd>> input;  // null once terminate ended the child
  process::Child child;

  Job(process::Child running, std::shared_ptr<Guarded<Transcript>> shared)
      : started(Clock::now()), transcript(std::move(shared)), child(std::move(running)) {
    input = std::make_shared<Guarded<Fd>>(std::in_place, child.take_stdin());
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() { terminate(); }

  // Kills and reaps a child that still runs (its whole group) and lets go
  // of standard input; an ended child is left as it is.
  void terminate() {
    if (child.try_wait()) return;
    child.kill_group();
    child.kill();
    child.wait();
    input.reset();
  }
};

namespace {

// One reader thread per stream: 1,024 bytes at a time into the transcript,
// until the pipe ends. A poisoned transcript drops chunks but the pipe is
// still drained, so the child never blocks on it.
void read_output(const std::shared_ptr<Guarded<Transcript>>& transcript, const Fd& pipe) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto held = transcript->lock();
    if (held.poisoned()) continue;
    held->append(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

Status start_reader(const std::shared_ptr<Guarded<Transcript>>& transcript, Fd pipe) {
  return background::spawn_detached(
      [transcript, pipe = std::move(pipe)]() mutable { read_output(transcript, pipe); });
}

bool valid_answer(const std::string& value) {
  return !text::trim(value).empty() && value.size() <= kMaxAnswerBytes &&
         value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

Json LoginStatus::to_json() const {
  Json out = Json::object();
  out["id"] = id;
  out["output"] = output;
  out["done"] = done;
  out["success"] = success;
  return out;
}

bool valid_provider(std::string_view provider) {
  if (provider.empty() || provider.size() > 64 || provider.front() == '-') return false;
  for (char c : provider) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

ProviderLoginState::~ProviderLoginState() {
  auto held = registry_.lock();  // a poisoned registry is used as it is
  held->shutting_down = true;
  held->jobs.clear();
}

Result<LoginStatus> ProviderLoginState::status_of(const std::string& id, Job& job) {
  if (Clock::now() - job.started > login_age_limit()) job.terminate();
  const auto exited = job.child.try_wait();
  Transcript copy;
  {
    auto held = job.transcript->lock();
    if (held.poisoned()) return fail(std::string(kCannotRead));
    copy = *held;
  }
  return LoginStatus{.id = id,
                     .output = shown_output(copy, job.answers),
                     .done = exited.has_value(),
                     .success = exited && exited->success()};
}

Result<LoginStatus> ProviderLoginState::start(const std::string& binary, const std::string& provider) {
  auto held = registry_.lock();
  if (held.poisoned()) return fail(std::string(kCannotStart));
  if (held->shutting_down) return fail(std::string(kShuttingDown));
  if (held->jobs.size() >= kMaxJobs) return fail(std::string(kTooMany));

  process::SpawnOptions spawn;
  spawn.argv = {binary, "login", provider};
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.new_process_group = true;  // cancel, the age limit and the exit end all it started
  auto child = TRY(process::Child::spawn(spawn));
  auto out = child.take_stdout();
  auto err = child.take_stderr();
  auto transcript = std::make_shared<Guarded<Transcript>>();
  auto job = std::make_shared<Job>(std::move(child), transcript);
  TRYV(start_reader(transcript, std::move(out)));
  TRYV(start_reader(transcript, std::move(err)));

  const std::string id = hash::uuid_v4();
  auto first = TRY(status_of(id, *job));
  held->jobs.emplace(id, std::move(job));
  return first;
}

Result<LoginStatus> ProviderLoginState::input(const std::string& id, const std::string& value) {
  if (!valid_answer(value)) return fail(std::string(kBadAnswer));
  const std::string answer = text::trim(value);
  std::shared_ptr<Guarded<Fd>> input;
  {
    auto held = registry_.lock();
    if (held.poisoned()) return fail(std::string(kUnavailable));
    const auto found = held->jobs.find(id);
    if (found == held->jobs.end()) return fail(std::string(kEnded));
    Job& job = *found->second;
    if (job.child.try_wait()) return fail(std::string(kAlreadyEnded));
    job.answers.push_back(answer);  // before the write: redacted even when it fails
    if (!job.input) return fail(std::string(kUnavailable));
    input = job.input;
  }
  {
    auto pipe = input->lock();
    if (pipe.poisoned() || !*pipe) return fail(std::string(kUnavailable));
    const std::string line = answer + "\n";
    for (size_t written = 0; written < line.size();) {
      const ssize_t n = ::write(pipe->get(), line.data() + written, line.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(os_error(errno));
      written += static_cast<size_t>(n);
    }
  }
  return status(id);
}

Result<LoginStatus> ProviderLoginState::status(const std::string& id) {
  auto held = registry_.lock();
  if (held.poisoned()) return fail(std::string(kUnavailable));
  const auto found = held->jobs.find(id);
  if (found == held->jobs.end()) return fail(std::string(kEnded));
  return status_of(id, *found->second);
}

Status ProviderLoginState::cancel(const std::string& id) {
  std::shared_ptr<Job> removed;
  {
    auto held = registry_.lock();
    if (held.poisoned()) return fail(std::string(kUnavailable));
    const auto found = held->jobs.find(id);
    if (found == held->jobs.end()) return {};
    removed = std::move(found->second);
    held->jobs.erase(found);
  }
  removed.reset();  // kills and reaps outside the lock
  return {};
}

}  // namespace tarvo::provider_accounts
