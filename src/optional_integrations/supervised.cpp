/*
 * Runs a child under background::supervise, reports its lines as progress events while it runs,
 * and turns the outcome into either the kept lines or a single error text.
 */
#include "optional_integrations/supervised.h"

#include "background/supervised.h"
#include "optional_integrations/cancel.h"
#include "optional_integrations/redact.h"
#include "support/clock.h"

namespace tarvo::optional_integrations {

void progress(const AppHandle& app, std::string_view request_id, std::string_view message) {
  kProgressEvent.emit(app, RtkProgress{.at = now_ms(),
                                       .message = redact(message),
                                       .request_id = std::string(request_id),
                                       .stage = "vund",
                                       .status = "running"});
}

Result<std::vector<std::string>> run_process(const AppHandle& app, const SupervisedRun& run) {
  background::Supervised supervised;
  supervised.options.spawn.argv = run.argv;
  supervised.options.poll_interval = std::chrono::milliseconds(100);
  // Only the lines count; the runner's own copies stay bounded (past the
  // cap the child runs on, unread lines no longer reported).
  supervised.options.stdout_cap = 8 << 20;
  supervised.options.stderr_cap = 8 << 20;
  // Holds references to `app` and `run`, so the callback must not outlive this call.
  supervised.on_line = [&](const std::string& line) { progress(app, run.request_id, line); };
  supervised.keep_last = kRecentLines;
  // A marker path that cannot be made returns here, before the child is started.
  supervised.cancel_marker = TRY(marker_path(run.kind, run.request_id));
  auto ran = background::supervise(std::move(supervised), process::deadline_in(run.limit));
  if (!ran) return fail(std::string(kStartFailed) + ran.error());
  // Cancellation and the time limit are tested before the exit status, or a stopped child would be
  // reported by its last line or exit code. If both are set, cancellation wins.
  if (ran->run.cancelled) return fail(kCancelled);
  if (ran->run.timed_out) return fail(kTimedOut);
  if (ran->run.status.success()) return std::move(ran->last);
  if (!ran->last.empty()) {
    std::string last = redact(ran->last.back());
    // Redaction can leave nothing of the line; the exit code text below then serves as the error.
    if (!last.empty()) return fail(std::move(last));
  }
  return fail("A operação terminou com código " + process::exit_code_text(ran->run.status.code) + ".");
}

}  // namespace tarvo::optional_integrations
