#include "provider_accounts/login.h"

#include <thread>

#include "background/detached.h"
#include "provider_accounts/limits.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/test_hooks.h"
#include "support/text.h"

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
  background::SharedInput input;  // null once terminate ended the child
  background::LongChild child;

  Job(background::LongChild running, std::shared_ptr<Guarded<Transcript>> shared)
      : started(Clock::now()), transcript(std::move(shared)), child(std::move(running)) {
    input = child.input();
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() { terminate(); }

  // Kills and reaps the child with its whole group (what an ended child
  // left in it too) and lets go of standard input.
  void terminate() {
    child.stop();
    input.reset();
  }
};

namespace {

// Both streams go into the transcript as they come, 1,024 bytes at a time,
// prompts without a line end included. A poisoned transcript drops chunks
// but the pipe is still drained, so the child never blocks on it.
background::ChunkReader transcript_reader(const std::shared_ptr<Guarded<Transcript>>& transcript, Stream stream) {
  return {.chunk = 1024,
          .on_bytes =
              [transcript, stream](std::string_view bytes) {
                auto held = transcript->lock();
                if (!held.poisoned()) held->append(bytes, stream);
                return true;
              },
          .on_end =
              [transcript, stream](const std::optional<std::string>&) {
                auto held = transcript->lock();
                if (!held.poisoned()) held->end(stream);
              }};
}

bool valid_answer(const std::string& value) {
  return !text::trim(value).empty() && value.size() <= kMaxAnswerBytes &&
         value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

// The age limit also holds for a login nobody polls any more (its dialog
// gone without a cancel): a waiter ends the job then, under the registry's
// lock as a poll would. It holds the registry weakly, so a state released
// first is not kept.
Status ProviderLoginState::end_at_age_limit(const std::string& id, Clock::time_point started) {
  return background::spawn_detached([registry = std::weak_ptr(registry_), id, until = started + login_age_limit()] {
    std::this_thread::sleep_until(until);
    const auto shared = registry.lock();
    if (!shared) return;
    // A poisoned registry still lists the job: its child is ended all the
    // same, since nothing else would end it.
    auto held = shared->lock();
    if (const auto found = held->jobs.find(id); found != held->jobs.end()) found->second->terminate();
  });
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
  auto held = registry_->lock();  // a poisoned registry is used as it is
  held->shutting_down = true;
  held->jobs.clear();
}

Result<LoginStatus> ProviderLoginState::status_of(const std::string& id, Job& job) {
  if (Clock::now() - job.started > login_age_limit()) job.terminate();
  const auto exited = job.child.try_wait();
  Transcript copy;
  {
    auto held = job.transcript->lock();
    if (held.poisoned()) return fail(kCannotRead);
    copy = *held;
  }
  return LoginStatus{.id = id,
                     .output = shown_output(copy, job.answers),
                     .done = exited.has_value(),
                     .success = exited && exited->success()};
}

Result<LoginStatus> ProviderLoginState::start(const std::string& binary, const std::string& provider) {
  auto held = registry_->lock();
  if (held.poisoned()) return fail(kCannotStart);
  if (held->shutting_down) return fail(kShuttingDown);
  if (held->jobs.size() >= kMaxJobs) return fail(kTooMany);

  // Its own group: cancel, the age limit and the exit end all it started.
  auto child = TRY(background::LongChild::spawn({.argv = {binary, "login", provider}}));
  auto transcript = std::make_shared<Guarded<Transcript>>();
  auto job = std::make_shared<Job>(std::move(child), transcript);
  TRYV(job->child.read_stdout(transcript_reader(transcript, Stream::out)));
  TRYV(job->child.read_stderr(transcript_reader(transcript, Stream::err)));

  const std::string id = hash::uuid_v4();
  auto first = TRY(status_of(id, *job));
  TRYV(end_at_age_limit(id, job->started));
  held->jobs.emplace(id, std::move(job));
  test_hooks::race_point(test_hooks::Race::login_listed);
  return first;
}

Result<LoginStatus> ProviderLoginState::input(const std::string& id, const std::string& value) {
  if (!valid_answer(value)) return fail(kBadAnswer);
  const std::string answer = text::trim(value);
  background::SharedInput input;
  {
    auto held = registry_->lock();
    if (held.poisoned()) return fail(kUnavailable);
    const auto found = held->jobs.find(id);
    if (found == held->jobs.end()) return fail(kEnded);
    Job& job = *found->second;
    if (job.child.try_wait()) return fail(kAlreadyEnded);
    job.answers.push_back(answer);  // before the write: redacted even when it fails
    if (!job.input) return fail(kUnavailable);
    input = job.input;
  }
  {
    auto pipe = input->lock();
    if (pipe.poisoned() || !*pipe) return fail(kUnavailable);
    TRYV(fs::write_all(pipe->get(), answer + "\n"));
  }
  return status(id);
}

Result<LoginStatus> ProviderLoginState::status(const std::string& id) {
  auto held = registry_->lock();
  if (held.poisoned()) return fail(kUnavailable);
  const auto found = held->jobs.find(id);
  if (found == held->jobs.end()) return fail(kEnded);
  return status_of(id, *found->second);
}

Status ProviderLoginState::cancel(const std::string& id) {
  std::shared_ptr<Job> removed;
  bool poisoned = false;
  {
    // Poisoned or not, as cancel_all: the login's child is ended.
    auto held = registry_->lock();
    poisoned = held.poisoned();
    const auto found = held->jobs.find(id);
    if (found != held->jobs.end()) {
      removed = std::move(found->second);
      held->jobs.erase(found);
    }
  }
  removed.reset();  // kills and reaps outside the lock
  if (poisoned) return fail(kUnavailable);
  return {};
}

Status ProviderLoginState::cancel_all() {
  std::map<std::string, std::shared_ptr<Job>> removed;
  bool poisoned = false;
  {
    // A poisoned registry still lists its jobs: their children are ended
    // all the same, since nothing else would end them.
    auto held = registry_->lock();
    poisoned = held.poisoned();
    removed.swap(held->jobs);
  }
  removed.clear();  // kills and reaps outside the lock
  if (poisoned) return fail(kUnavailable);
  return {};
}

}  // namespace tarvo::provider_accounts
