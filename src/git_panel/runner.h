// The git panel's one git runner, over the shared one (support/git.h): an
// empty standard input, no prompts, no optional locks, the C locale, and
// pathspecs read literally (paths chosen in the panel are file names, never
// patterns: a file named "*.ts" must not make a discard revert every .ts
// file). Views run read-only, so nothing the repository configures runs;
// changes made at the user's request keep git's own configuration.
//
//   auto out = TRY(git(repo_root, {"status", "--porcelain=v1", "-z"}));
//   TRYV(git(repo_root, {"add", "--", "a.ts"}, git::Access::writes));
//   TRYV(git_on_paths(repo_root, {"add"}, chosen_paths));
//
// A run that ends unsuccessfully becomes "git <first argument>: " followed by
// the last three lines of git's standard error joined by spaces, or by the
// line that names the cause when those three do not (see failure_text). A
// run past its deadline (git::kReadDeadline, or git::kWriteDeadline for
// changes) is killed with its group and says so, and so does a run whose
// output passed git::kOutputCap (output_too_large_text).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/git.h"
#include "support/result.h"

namespace tarvo::git_panel {

// git's standard output, byte for byte.
Result<std::string> git_bytes(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              git::Access access = git::Access::read_only);
// git_bytes decoded as UTF-8 (invalid sequences become U+FFFD), not trimmed.
Result<std::string> git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                        git::Access access = git::Access::read_only);

// A change over paths chosen in the panel, however many: `args` (a
// subcommand that reads --pathspec-from-file) with the paths on git's
// standard input, NUL-separated, rather than on its command line, whose
// length the system limits. Read literally, as every pathspec here.
Result<std::string> git_on_paths(const std::filesystem::path& folder, std::vector<std::string> args,
                                 const std::vector<std::string>& paths);

struct PathsRun {
  int also_success = 0;  // an exit status that ends well too (check-ignore's 1: no path matched)
  bool quiet = false;    // anything on standard error fails the run
  // check-ignore takes no pathspec magic, literal included: it reads each
  // name as a path, and only a leading ':' as magic.
  git::Pathspecs pathspecs = git::Pathspecs::literal;
  // A run that stands in for the end of another command's (a hook after
  // git checkout's work done another way) fails as that one would: named
  // `as_command` in the failure text.
  std::string as_command = {};
};
// A run that reads paths from its standard input its own way (update-index
// --stdin -z, check-ignore --stdin -z): the paths NUL-separated. Standard
// output byte for byte.
Result<std::string> git_reading_paths(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                      const std::vector<std::string>& paths, git::Access access,
                                      const PathsRun& how = {});

// "git <first argument>: a saída do git passou de 64 MB".
std::string output_too_large_text(const std::string& first_arg);

// The error text of an unsuccessful run: the last three lines of standard
// error; when none of them names the cause (a "fatal:" or "error:" line) and
// an earlier line does, that line; when standard error is empty, the last
// line of standard output (where git commit says why it made no commit).
std::string failure_text(const std::string& first_arg, std::string_view stderr_bytes,
                         std::string_view stdout_bytes = {});

}  // namespace tarvo::git_panel
