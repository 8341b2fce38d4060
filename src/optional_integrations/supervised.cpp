#include "optional_integrations/supervised.h"

#include <sys/stat.h>

#include <deque>

#include "optional_integrations/cancel.h"
#include "optional_integrations/redact.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::optional_integrations {

namespace {

int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

bool exists_no_follow(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string exit_text(const process::ExitStatus& status) {
  const std::string code = status.code ? "Some(" + std::to_string(*status.code) + ")" : "None";
  return "A operação terminou com código " + code + ".";
}

}  // namespace

void progress(const AppHandle& app, std::string_view request_id, std::string_view message) {
  Json payload = Json::object();
  payload["at"] = now_ms();
  payload["message"] = redact(message);
  payload["requestId"] = std::string(request_id);
  payload["stage"] = "vund";
  payload["status"] = "running";
  app.emit(kProgressEvent, payload);
}

Result<std::vector<std::string>> run_process(const AppHandle& app, const SupervisedRun& run) {
  const stdfs::path marker = TRY(marker_path(run.kind, run.request_id));
  std::deque<std::string> recent;
  auto take = [&](const std::string& line) {
    if (text::trim(line).empty()) return;
    if (recent.size() == kRecentLines) recent.pop_front();
    recent.push_back(line);
    progress(app, run.request_id, line);
  };

  process::RunOptions options;
  options.spawn.argv = run.argv;
  options.spawn.stdin_mode = process::Stdio::null;
  options.poll_interval = std::chrono::milliseconds(100);
  // Only the lines count; the runner's own copies stay bounded (past the
  // cap the child runs on, unread lines no longer reported).
  options.stdout_cap = 8 << 20;
  options.stderr_cap = 8 << 20;
  options.on_stdout_line = take;
  options.on_stderr_line = take;
  options.cancelled = [&marker] { return exists_no_follow(marker); };
  auto ran = process::run_bounded(options, process::deadline_in(run.limit));
  if (!ran) return fail(std::string(kStartFailed) + ran.error());
  if (ran->cancelled) return fail(std::string(kCancelled));
  if (ran->timed_out) return fail(std::string(kTimedOut));
  if (ran->status.success()) return std::vector<std::string>(recent.begin(), recent.end());
  if (!recent.empty()) {
    std::string last = redact(recent.back());
    if (!last.empty()) return fail(std::move(last));
  }
  return fail(exit_text(ran->status));
}

}  // namespace tarvo::optional_integrations
