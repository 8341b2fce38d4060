/*
 * Turns a caller's request into one process::run_bounded call: sets the group and input policy,
 * passes output lines through one filter to a bounded tail and the caller's callback, then moves
 * that tail into the result.
 */
#include "background/supervised.h"

#include <deque>

#include "support/fs.h"
#include "support/text.h"

namespace tarvo::background {

namespace {


}  // namespace

Result<SupervisedOutput> supervise(Supervised run, process::RunDeadline deadline) {
  process::RunOptions& options = run.options;
  options.spawn.new_process_group = true;
  options.spawn.controlling_terminal.reset();
  if (!options.stdin_data) options.spawn.stdin_mode = process::Stdio::null;
  options.end_group = true;

  std::deque<std::string> last;
  const auto line = [&](const std::string& text) {
    if (text::trim(text).empty()) return;
    if (run.keep_last > 0) {
      // Dropping the oldest first holds the size at keep_last: with 2, lines a, b, c leave b, c.
      if (last.size() == run.keep_last) last.pop_front();
      last.push_back(run.kept_chars == std::string::npos ? text : text::take_chars(text, run.kept_chars));
    }
    if (run.on_line) run.on_line(text);
  };
  options.on_stdout_line = line;
  options.on_stderr_line = run.lines_of_stderr ? std::function<void(const std::string&)>(line) : nullptr;
  // Without a marker, a `cancelled` already set in the options stays; the captured reference is
  // into `run`, which outlives the call below.
  if (run.cancel_marker) options.cancelled = [&marker = *run.cancel_marker] { return fs::exists(marker, fs::Links::refuse); };

  SupervisedOutput out;
  out.run = TRY(process::run_bounded(options, deadline));
  out.last.assign(std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
  return out;
}

}  // namespace tarvo::background
