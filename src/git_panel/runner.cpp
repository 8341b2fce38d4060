#include "git_panel/runner.h"

#include <chrono>
#include <optional>

#include "support/env.h"
#include "support/lines.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::git_panel {

namespace {

constexpr size_t kErrorLines = 3;

bool names_cause(std::string_view line) { return line.starts_with("fatal: ") || line.starts_with("error: "); }

std::string joined(const std::vector<std::string_view>& lines, size_t from) {
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += ' ';
    out += lines[i];
  }
  return out;
}

// The last line of standard output that holds more than white space.
std::string last_output_line(std::string_view stdout_bytes) {
  const std::string out = text::trim(text::lossy_utf8(stdout_bytes));
  const auto lines = text::split_lines(out);
  for (size_t i = lines.size(); i-- > 0;) {
    std::string line = text::trim(lines[i]);
    if (!line.empty()) return line;
  }
  return {};
}

}  // namespace

std::string failure_text(const std::string& first_arg, std::string_view stderr_bytes, std::string_view stdout_bytes) {
  const std::string prefix = "git " + first_arg + ": ";
  const std::string err = text::trim(text::lossy_utf8(stderr_bytes));
  if (err.empty()) return prefix + last_output_line(stdout_bytes);
  const auto lines = text::split_lines(err);
  const size_t from = lines.size() > kErrorLines ? lines.size() - kErrorLines : 0;
  bool cause_shown = false;
  for (size_t i = from; i < lines.size(); ++i) cause_shown = cause_shown || names_cause(lines[i]);
  if (!cause_shown) {
    // A held index.lock is explained over six lines after the one that names it.
    for (size_t i = 0; i < from; ++i) {
      if (names_cause(lines[i])) return prefix + std::string(lines[i]);
    }
  }
  return prefix + joined(lines, from);
}

std::string output_too_large_text(const std::string& first_arg) {
  return "git " + first_arg + ": " + git::output_too_large(git::kOutputCap);
}

namespace {

Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                            git::Access access, std::optional<std::string> input, const PathsRun& how = {}) {
  const auto limit = access == git::Access::read_only ? git::kReadDeadline : git::kWriteDeadline;
  git::Command command{.args = args, .cwd = folder, .access = access, .pathspecs = how.pathspecs};
  command.input = std::move(input);
  // A change the user asks for runs its hooks as git in a terminal opened
  // in the project would: with the user's own search path, relative entries
  // (a project's node_modules/.bin) found from the project. git itself is
  // still looked up from our folder, and an empty or unset path stays
  // exec's default one.
  if (access == git::Access::writes) {
    if (auto path = env::value("PATH")) command.env.emplace_back("PATH", std::move(*path));
  }
  auto out = git::run(command, process::deadline_in(limit));
  if (!out) return fail("Não foi possível executar o git: " + out.error());
  const std::string first = !how.as_command.empty() ? how.as_command : args.empty() ? std::string() : args.front();
  if (out->timed_out) return fail("git " + first + ": o git excedeu " + std::to_string(limit.count()) + " segundos");
  if (out->out_truncated || out->killed_at_cap) return fail(output_too_large_text(first));
  const bool ended_well = out->status.success() || (how.also_success != 0 && out->status.code == how.also_success);
  if (!ended_well) return fail(failure_text(first, out->err, out->out));
  if (how.quiet && !out->err.empty()) return fail(failure_text(first, out->err, out->out));
  // Ended well without taking every path: some were never acted on.
  if (out->write_error) {
    return fail("git " + first + ": não foi possível enviar os caminhos ao git: " + *out->write_error);
  }
  return std::move(out->out);
}

}  // namespace

Result<std::string> git_bytes(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              git::Access access) {
  return run_git(folder, args, access, std::nullopt);
}

Result<std::string> git_reading_paths(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                      const std::vector<std::string>& paths, git::Access access, const PathsRun& how) {
  std::string list;
  for (const auto& path : paths) list.append(path).push_back('\0');
  return run_git(folder, args, access, std::move(list), how);
}

Result<std::string> git_on_paths(const std::filesystem::path& folder, std::vector<std::string> args,
                                 const std::vector<std::string>& paths) {
  args.insert(args.end(), {"--pathspec-from-file=-", "--pathspec-file-nul"});
  return text::lossy_utf8(TRY(git_reading_paths(folder, args, paths, git::Access::writes)));
}

Result<std::string> git(const std::filesystem::path& folder, const std::vector<std::string>& args, git::Access access) {
  return text::lossy_utf8(TRY(git_bytes(folder, args, access)));
}

}  // namespace tarvo::git_panel
