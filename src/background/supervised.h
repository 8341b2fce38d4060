// One supervised run of a child whose work is reported as it goes (the
// code graph's uv runs, the optional integrations' set-up, quality's checks
// and metrics tools, the Vovo classifier runner): process::run_bounded under
// one policy, where the child leads a process group of its own and that
// whole group is killed at the deadline, at a cancel and after the child's
// end; and, as each caller asks, every non-blank line handed to a progress
// callback as it comes, the newest lines kept for the failure text, and a
// cancel marker file whose appearance ends the run.
//
//   background::Supervised run;
//   run.options.spawn.argv = {uv, "tool", "run", ...};
//   run.on_line = [&](const std::string& line) { emit(app, request_id, line); };
//   run.keep_last = 80;
//   run.cancel_marker = marker;                  // checked every poll interval
//   auto out = TRY(background::supervise(std::move(run), process::deadline_in(20min)));
//   if (out.run.cancelled) ...;                  // the marker appeared
//   if (!out.run.status.success())
//     return fail("... código " + process::exit_code_text(out.run.status.code) + ".");
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::background {

struct Supervised {
  // The run as the caller needs it (argv, caps, input, graces); its process
  // group, the end of that group and, without stdin_data, a null standard
  // input are set here. Its line callbacks are taken by on_line.
  process::RunOptions options{};
  // Each line that is not blank (Unicode white space only), on the calling
  // thread, as it comes.
  std::function<void(const std::string&)> on_line{};
  bool lines_of_stderr = true;  // false: standard output's lines only
  size_t keep_last = 0;         // how many of the newest non-blank lines are kept
  size_t kept_chars = std::string::npos;  // each kept line cut to this many characters
  // The run is cancelled at the first poll that finds this path (a link
  // counts, and is not followed).
  std::optional<std::filesystem::path> cancel_marker{};
};

struct SupervisedOutput {
  process::RunOutput run;
  std::vector<std::string> last;  // the kept lines, oldest first
};

// Fails only when the child cannot be started (the OS error text).
Result<SupervisedOutput> supervise(Supervised run, process::RunDeadline deadline);

}  // namespace tarvo::background
