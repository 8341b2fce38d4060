#include "vund/conversation_history/summarize.h"

#include <algorithm>

#include "support/process.h"
#include "support/text.h"
#include "vund/agent_command.h"
#include "vund/conversation_history/parse_summary.h"

namespace tarvo::vund::conversation_history {

Result<std::string> summarize(const HistorySummaryRequest& request, const SummaryLimits& limits) {
  const ValidatedRequest valid = TRY(validate_request(request, limits));

  process::RunOptions run;
  // Its own text is not shown, as for a start that fails.
  auto command = agent_command(valid.binary, std::min<std::chrono::milliseconds>(limits.deadline, kShortRunDeadline));
  if (!command) return fail(kStartFailed);
  run.spawn.argv = std::move(*command);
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
