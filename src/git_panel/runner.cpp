#include "git_panel/runner.h"

#include <chrono>

#include "support/lines.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::git_panel {

namespace {

// Runs end when git does: no deadline.
constexpr size_t kErrorLines = 3;

}  // namespace

std::string failure_text(const std::string& first_arg, std::string_view stderr_bytes) {
  const std::string err = text::trim(text::lossy_utf8(stderr_bytes));
  const auto lines = text::split_lines(err);
  const size_t from = lines.size() > kErrorLines ? lines.size() - kErrorLines : 0;
  std::string joined;
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) joined += ' ';
    joined += lines[i];
  }
  return "git " + first_arg + ": " + joined;
}

Result<std::string> git_bytes(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  process::RunOptions run;
  run.spawn.argv = {"git"};
  run.spawn.argv.insert(run.spawn.argv.end(), args.begin(), args.end());
  run.spawn.cwd = folder;
  run.spawn.env = {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_OPTIONAL_LOCKS", "0"},
      {"LC_ALL", "C"},
      // Paths chosen in the panel are file names, never patterns: a file
      // named "*.ts" must not make a discard revert every .ts file.
      {"GIT_LITERAL_PATHSPECS", "1"},
      {"GIT_GLOB_PATHSPECS", std::nullopt},
      {"GIT_NOGLOB_PATHSPECS", std::nullopt},
      {"GIT_ICASE_PATHSPECS", std::nullopt},
  };
  auto out = process::run_bounded(run);
  if (!out) return fail("Não foi possível executar o git: " + out.error());
  if (!out->status.success()) return fail(failure_text(args.empty() ? std::string() : args.front(), out->err));
  return std::move(out->out);
}

Result<std::string> git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return text::lossy_utf8(TRY(git_bytes(folder, args)));
}

}  // namespace tarvo::git_panel
