#include "vund/conversation_history/summarize.h"

#include <filesystem>
#include <system_error>

#include "support/process.h"
#include "support/text.h"
#include "vund/conversation_history/parse_summary.h"

namespace tarvo::vund::conversation_history {

namespace {

// A program path relative to our folder would be looked up again from the
// folder the agent starts in; anchor it here.
std::string program_path(const std::string& binary) {
  if (binary.find('/') == std::string::npos || binary.front() == '/') return binary;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? binary : (cwd / binary).string();
}

}  // namespace

Result<std::string> summarize(const HistorySummaryRequest& request, const SummaryLimits& limits) {
  const ValidatedRequest valid = TRY(validate_request(request, limits));

  process::RunOptions run;
  run.spawn.argv.push_back(program_path(valid.binary));
  for (auto& arg : print_mode_args(request)) run.spawn.argv.push_back(std::move(arg));
  run.spawn.cwd = valid.cwd;
  // Searched from the project, a relative path entry would find its files.
  run.spawn.env = {{"PATH", process::anchored_search_path()}};
  run.spawn.new_process_group = true;
  run.stdin_data = request.prompt;
  run.stdout_cap = limits.max_stdout;
  run.stderr_cap = limits.max_stderr;
  run.past_cap = process::PastCap::kill;
  run.poll_interval = limits.poll;
  // Also after a normal exit: nothing the agent started outlives the call.
  run.end_group = true;
  auto ran = process::run_bounded(run, process::deadline_in(limits.deadline));
  if (!ran) return fail(kStartFailed);

  if (ran->timed_out) return fail(kTimedOut);
  if (ran->killed_at_cap || ran->out_truncated || ran->err_truncated) return fail(kOverflow);
  // A status with neither code nor signal: waiting for the child failed.
  if (!ran->status.code && !ran->status.signal) return fail(kWatchFailed);
  if (!ran->status.success()) return fail(kRunFailed);
  // Standard error is read only to keep its pipe drained and its limit.
  if (ran->write_error || ran->err_read_error) return fail(kTransferFailed);
  if (ran->out_read_error) return fail(kReadFailed);
  if (!text::is_valid_utf8(ran->out)) return fail(kInvalidText);
  return parse_summary(ran->out);
}

}  // namespace tarvo::vund::conversation_history
