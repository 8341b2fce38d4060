/*
 * Runs one child through background::supervise with fixed limits and reduces the outcome to an
 * exit code, a timeout flag or a status error, plus the decoded output.
 */
#include "quality/capture.h"

#include <cerrno>

#include "background/supervised.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::quality {

Result<CappedRun> run_capped(process::SpawnOptions spawn, std::chrono::milliseconds limit) {
  background::Supervised check;
  spawn.stdout_mode = process::Stdio::pipe;
  spawn.stderr_mode = process::Stdio::pipe;
  check.options.spawn = std::move(spawn);
  check.options.poll_interval = std::chrono::milliseconds(50);
  check.options.reader_grace = std::chrono::milliseconds(500);
  check.options.combined_cap = kOutputCap;
  check.options.read_chunk = 4096;
  const auto out = TRY(background::supervise(std::move(check), process::deadline_in(limit))).run;

  CappedRun run;
  run.timed_out = out.timed_out;
  // After a timeout the code stays empty, so callers should look at timed_out first.
  if (!out.timed_out) {
    run.code = out.status.code;
    // Reaped by someone else: neither a code nor a signal to show.
    if (!out.status.code && !out.status.signal) run.poll_error = os_error(ECHILD);
  }
  run.output = text::lossy_utf8(out.out);
  // Compares the raw byte count, because lossy decoding can change the length of the text.
  if (out.out.size() == kOutputCap) run.output += kCappedMarker;
  return run;
}

}  // namespace tarvo::quality
