#include "diagram/node.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>

#include "support/env.h"
#include "support/fs.h"
#include "support/probe_cache.h"
#include "support/process.h"
#include "support/test_hooks.h"
#include "support/text.h"

namespace tarvo::diagram {

namespace {

std::optional<uint64_t> unsigned_decimal(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::chrono::milliseconds node_probe_limit() {
  if (auto ms = test_hooks::positive(test_hooks::Hook::node_probe_ms); ms && *ms < 60'000) {
    return std::chrono::milliseconds(*ms);
  }
  return std::chrono::seconds(2);
}

std::optional<std::filesystem::path> node_binary() {
  const auto path = env::value_even_empty("PATH");
  if (!path) return std::nullopt;
  // Looked for from our folder, and the file found is answered whole: a run
  // that starts in a project would otherwise start the project's namesake.
  for (const auto& folder : process::search_folders(*path)) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "node";
    if (fs::is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> accepted_node_version(std::string_view printed) {
  std::string trimmed = text::trim(text::lossy_utf8(printed));
  std::string_view version = trimmed;
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  const auto major = unsigned_decimal(version.substr(0, version.find('.')));
  if (!major || *major < kNodeMinMajor) return std::nullopt;
  return trimmed;
}

namespace {

std::optional<std::string> probe_node_version(const std::filesystem::path& node) {
  process::RunOptions run;
  run.spawn.argv = {node.string(), "--version"};
  run.spawn.stdin_mode = process::Stdio::inherit;
  run.spawn.stderr_mode = process::Stdio::null;
  run.spawn.new_process_group = true;
  // Whatever the probed file starts goes with it.
  run.end_group = true;
  run.poll_interval = std::chrono::milliseconds(30);
  // A version is a line: an answer past this is no answer, and the run ends there.
  run.stdout_cap = 64 * 1024;
  run.past_cap = process::PastCap::kill;
  auto out = process::run_bounded(run, process::deadline_in(node_probe_limit()));
  if (!out || out->timed_out || out->out_truncated || !out->status.success()) return std::nullopt;
  return accepted_node_version(out->out);
}

}  // namespace

std::optional<std::string> node_version(const std::filesystem::path& node) {
  static ProbeCache versions;
  return versions.remembered(node, [&] { return probe_node_version(node); });
}

}  // namespace tarvo::diagram
