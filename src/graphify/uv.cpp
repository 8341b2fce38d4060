#include "graphify/uv.h"

#include <string_view>
#include <system_error>

#include "graphify/limits.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kUvFile = "uv.exe";
constexpr std::chrono::milliseconds kProbePoll{40};
constexpr size_t kVersionOutputCap = 64 * 1024;

std::optional<stdfs::path> under_variable(const char* name, std::initializer_list<std::string_view> parts) {
  const auto value = env::path(name);
  if (!value) return std::nullopt;
  stdfs::path candidate = *value;
  for (auto part : parts) candidate /= part;
  if (!fs::is_file(candidate, fs::Links::follow)) return std::nullopt;
  return candidate;
}

}  // namespace

std::optional<stdfs::path> uv_binary() {
  // An empty PATH counts as unset, as every variable does here.
  const auto path = env::value("PATH");
  if (!path) return std::nullopt;
  // Looked for from our folder, and the file found is answered whole: the
  // runs start in the project folder, where a relative name would start the
  // project's namesake instead.
  for (const auto& folder : process::search_folders(*path)) {
    const stdfs::path candidate = stdfs::path(folder) / kUvFile;
    if (fs::is_file(candidate, fs::Links::follow)) return candidate;
  }
  if (auto found = under_variable("USERPROFILE", {".local", "bin", kUvFile})) return found;
  if (auto found = under_variable("LOCALAPPDATA", {"Programs", "uv", kUvFile})) return found;
  return std::nullopt;
}

std::optional<std::string> command_version_path(const stdfs::path& executable) {
  process::RunOptions run;
  // A bare name would be looked up on PATH again; this file is meant.
  const std::string program = executable.has_parent_path() ? executable.string() : "./" + executable.string();
  run.spawn.argv = {program, "--version"};
  run.spawn.stdin_mode = process::Stdio::null;
  run.spawn.stderr_mode = process::Stdio::null;
  run.spawn.new_process_group = true;
  run.end_group = true;
  run.poll_interval = kProbePoll;
  // A version is a line; a program that writes on and on answers none.
  run.stdout_cap = kVersionOutputCap;
  run.past_cap = process::PastCap::kill;
  auto out = process::run_bounded(run, process::deadline_in(probe_limit()));
  if (!out || out->timed_out || out->out_truncated || !out->status.success()) return std::nullopt;
  std::string answer = text::trim(text::lossy_utf8(out->out));
  if (answer.empty()) return std::nullopt;
  return answer;
}

}  // namespace tarvo::graphify
