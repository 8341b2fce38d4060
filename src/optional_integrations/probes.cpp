#include "optional_integrations/probes.h"

#include <sys/stat.h>

#include "support/env.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::optional_integrations {

std::optional<stdfs::path> find_binary_on_path(std::string_view name) {
  // Searched as the shell searches it: an empty PATH, or an empty entry in
  // it, names the working folder.
  const auto path = env::value_even_empty("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(*path);
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    const stdfs::path candidate = entry.empty() ? stdfs::path(".") / name : stdfs::path(entry) / name;
    if (fs::is_file(candidate, fs::Links::follow)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::string> command_output(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  process::RunOptions run;
  run.spawn.argv = argv;
  // Never the application's own input: a probe has nothing to read.
  run.spawn.stdin_mode = process::Stdio::null;
  run.spawn.stderr_mode = process::Stdio::null;
  // Whatever the probed program starts goes with it, at the limit or after.
  run.spawn.new_process_group = true;
  run.end_group = true;
  run.poll_interval = std::chrono::milliseconds(50);
  // A version answer is a line: a tool that floods past a MiB gives no
  // answer, never its first MiB read as one, and is ended there.
  run.stdout_cap = 1 << 20;
  run.past_cap = process::PastCap::kill;
  auto ran = process::run_bounded(run, process::deadline_in(limit));
  if (!ran || ran->timed_out || ran->out_truncated || !ran->status.success()) return std::nullopt;
  std::string answer = text::trim(text::lossy_utf8(ran->out));
  if (answer.empty()) return std::nullopt;
  return answer;
}

std::optional<std::string> first_version(std::string_view text) {
  const size_t start = text.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = start;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
  const std::string_view run = text.substr(start, end - start);
  if (run.find('.') == std::string_view::npos) return std::nullopt;
  return std::string(run);
}

std::string display_path(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace tarvo::optional_integrations
