#include "managed_browser/node.h"

#include <chrono>
#include <system_error>

#include "support/fs.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::managed_browser {

namespace {

// A Node.js answers `-p` in well under a second; a candidate that hangs is
// skipped rather than holding the action.
constexpr std::chrono::seconds kProbeLimit{10};
constexpr size_t kProbeOutputCap = 64 * 1024;

std::optional<std::string> probe(const std::filesystem::path& node, const std::string& path_value) {
  process::RunOptions run;
  run.spawn.argv = {node.string(), "-p", std::string(kNodeExpression)};
  run.spawn.env = {{"PATH", path_value}};
  run.spawn.stderr_mode = process::Stdio::null;
  run.spawn.new_process_group = true;
  run.end_group = true;
  // A path is a line: an answer past the cap is no answer, and the run ends there.
  run.stdout_cap = kProbeOutputCap;
  run.past_cap = process::PastCap::kill;
  auto out = process::run_bounded(run, process::deadline_in(kProbeLimit));
  if (!out || out->timed_out || out->out_truncated || !out->status.success()) return std::nullopt;
  std::string printed = text::trim(text::lossy_utf8(out->out));
  if (printed.empty()) return std::nullopt;
  return printed;
}

}  // namespace

Result<std::string> search_path(const std::vector<std::filesystem::path>& folders) {
  std::string joined;
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& folder = folders[i].native();
    if (folder.find(':') != std::string::npos) return fail("path segment contains separator `:`: " + folder);
    if (i > 0) joined += ':';
    joined += folder;
  }
  return joined;
}

std::optional<std::string> find_node(const std::vector<std::filesystem::path>& folders, const std::string& path_value) {
  for (const auto& folder : folders) {
    // An empty entry is the current folder; a bare "node" would instead be
    // looked up on PATH and run some other Node.js.
    const std::filesystem::path candidate = folder.empty() ? std::filesystem::path("./node") : folder / "node";
    if (!fs::is_file(candidate, fs::Links::follow)) continue;
    if (auto found = probe(candidate, path_value)) return found;
  }
  return std::nullopt;
}

}  // namespace tarvo::managed_browser
