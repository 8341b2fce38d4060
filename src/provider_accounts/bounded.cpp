/*
 * Runs one child command to its end under a time limit and an output cap, and turns a timeout or
 * an overflow into an error text. `keep_last` decides what happens past the cap: the older bytes
 * are dropped, or the run is killed.
 */
#include "provider_accounts/bounded.h"

#include "provider_accounts/limits.h"

namespace tarvo::provider_accounts {

Result<process::RunOutput> run_limited(std::vector<std::string> argv, int seconds, std::optional<size_t> keep_last) {
  process::RunOptions run;
  run.spawn.argv = std::move(argv);
  if (keep_last) {
    run.stdout_cap = run.stderr_cap = keep_last;
    run.past_cap = process::PastCap::keep_last;
  } else {
    run.stdout_cap = run.stderr_cap = kWholeOutputCap;
    run.past_cap = process::PastCap::kill;
  }
  run.spawn.new_process_group = true;
  // What the child left running in its group ends with it, whatever its end.
  run.end_group = true;
  run.poll_interval = std::chrono::milliseconds(50);
  auto out = TRY(process::run_bounded(run, process::deadline_in(limit_of(seconds))));
  // Tested before truncation, so a run that hit both limits reports the timeout.
  if (out.timed_out) return fail(exceeded_text(seconds));
  if (!keep_last && (out.out_truncated || out.err_truncated)) return fail(std::string(kOutputTooLarge));
  return out;
}

std::string exceeded_text(int seconds) { return "o comando excedeu " + std::to_string(seconds) + " segundos"; }

}  // namespace tarvo::provider_accounts
