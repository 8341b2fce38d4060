// The one way this application runs git. Every run gets the same
// environment: the C locale (git's messages, which callers read, are never
// translated), no prompts (GIT_TERMINAL_PROMPT=0), no optional locks
// (GIT_OPTIONAL_LOCKS=0), standard input from the null device (or the
// command's input), its own process group, and a deadline stated by the
// caller. The variables that
// point git at a repository (GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE and the
// rest of what `git rev-parse --local-env-vars` lists but the configuration
// ones) are taken out: a git that started us, a hook say, leaves them set
// for its own repository, and the run belongs to its working folder's.
//
//   git::Command status{.args = {"status", "--porcelain=v1", "-z"}, .cwd = root};
//   auto out = TRY(git::run(status, process::deadline_in(git::kReadDeadline)));
//
// A read-only run (the default) also runs no program that the repository's
// own configuration names, so opening a folder someone else prepared runs
// nothing of theirs: core.fsmonitor is off, hooks are looked for in
// /dev/null, every filter driver the repository's configuration defines is
// replaced for the run by one that passes content through (read with a
// `git config` run of its own, as data), and so is one of the user's own
// whose command may run a program of the project (a relative path with a
// folder, which git finds from the work tree, or a path into it, the file
// being filtered run as a program, an interpreter's code loaded from the
// work tree, a launcher such as npx or cargo), while the user's programs
// found elsewhere (git-lfs) still run; log and show get
// --no-show-signature (no gpg.program), --no-ext-diff and --no-textconv.
// No transport is allowed either (GIT_ALLOW_PROTOCOL empty), so an object
// missing from a partial clone is not fetched through a program the
// repository names.
// Submodules' own filter drivers are replaced the same way, whatever the
// submodule's layout: git passes this configuration on to the runs it
// starts in them. Runs that change the
// repository at the user's request keep git's own configuration, as git in
// a terminal would, but for the filter drivers a caller names
// (pass_through_filters).
//
// A read-only run also gets a memory limit (kReadDataLimit), and starts
// from the application's own folder with the command's folder named by
// `git -C`: a version manager's shim found as git picks its program by the
// folder it starts in, which could pick one of the project's own.
//
// Output is kept up to a cap (standard output: the command's output_cap,
// kOutputCap unless it says otherwise; standard error: kErrorCap). A
// read-only run past a cap is killed, so its unsuccessful end keeps a cut
// answer from passing for a whole one; a run that changes the repository is
// never cut short, and what it writes past a cap is dropped. Either way
// out_truncated or err_truncated says so, and the caller answers that
// git's output was too large.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::git {

// Deadlines of the application's git runs: views that only read, and
// changes made at the user's request (hooks such as pre-commit may run).
inline constexpr std::chrono::seconds kReadDeadline{60};
inline constexpr std::chrono::seconds kWriteDeadline{600};

inline constexpr size_t kOutputCap = 64ull * 1024 * 1024;
// Memory a read-only run may hold (RLIMIT_DATA): git grows with what it
// reads (a commit message far past the output cap, say), and a view ends
// with an error rather than take the machine's memory.
inline constexpr uint64_t kReadDataLimit = 2ull * 1024 * 1024 * 1024;
inline constexpr size_t kErrorCap = 4ull * 1024 * 1024;

enum class Access {
  read_only,  // nothing the repository configures runs (see above)
  writes,     // git's own configuration holds
};

enum class Pathspecs {
  as_given,  // pathspec magic such as ":(exclude)" is read as git reads it
  literal,   // every path is a file name: "*.ts" names a file called *.ts
};

// Author and committer of the commits a run makes.
struct Identity {
  std::string_view name;
  std::string_view email;
};

struct Command {
  // Read-only runs put the subcommand first: their switches go after it.
  std::vector<std::string> args{};
  std::optional<std::filesystem::path> cwd{};  // none: the application's own
  Access access = Access::read_only;
  Pathspecs pathspecs = Pathspecs::as_given;
  std::optional<Identity> identity{};
  std::chrono::milliseconds poll_interval{20};
  size_t output_cap = kOutputCap;
  // Descriptors git keeps (process::SpawnOptions::inherited_fds).
  std::vector<int> inherited_fds{};
  // Another index than the repository's own (GIT_INDEX_FILE).
  std::optional<std::filesystem::path> index_file{};
  // Further variables of the run's environment, set after the ones above.
  std::vector<std::pair<std::string, std::string>> env{};
  // Written to git's standard input (a list of paths too long for its
  // command line, say); none: the null device.
  std::optional<std::string> input{};
  // Filter drivers replaced for the run by one that passes content through,
  // whatever its access (see filter_drivers_beside); a read-only run adds
  // those it finds itself.
  std::vector<std::string> pass_through_filters{};
};

// "a saída do git passou de <cap in MB> MB": the answer to a run whose
// output passed its cap.
std::string output_too_large(size_t cap);

// Runs git to its end or to the deadline (the whole group is killed and
// reaped; `timed_out` says so). Fails only when git cannot be started, with
// the OS error text; an unsuccessful exit is the caller's to read.
Result<process::RunOutput> run(const Command& command, process::RunDeadline deadline);

// The names of the filter drivers that the repository's own configuration
// (its config file and worktree config, with their includes) and that of
// each of its submodules define, as `git config` reports them, and of those
// defined elsewhere (the user's, the system's) whose command may run a
// program of the project, judged from the top of the work tree git runs it
// in (a submodule's own for that submodule's files), or runs git-lfs or
// git-annex where that configuration names a command they run. Submodules
// are every checked-out gitlink of the index, read recursively whether its
// `.git` is a folder in its work tree or a file naming one, and the git
// folders under the common git folder's `modules`. Empty outside a
// repository or when git fails; an error, so that nothing runs, when a
// listing passed its cap, a submodule's `.git` cannot be read, or there are
// more than 256 submodules or 16 levels of them.
Result<std::vector<std::string>> repository_filter_drivers(const std::optional<std::filesystem::path>& cwd,
                                                          process::RunDeadline deadline);

// For a git folder kept apart from the work tree it records (a private
// store of a project's copies), named with the settings of its runs by
// `head` (the options before the subcommand, "--git-dir" among them): the
// filter drivers its own configuration defines and those defined elsewhere
// (the user's, the system's) whose command may run a program of
// `work_tree`, whose attributes may select any driver. An error when the
// listing passed its cap; empty when git fails.
Result<std::vector<std::string>> filter_drivers_beside(std::vector<std::string> head,
                                                      const std::filesystem::path& work_tree,
                                                      process::RunDeadline deadline);

// The simple commands of `command` as the shell reads it, each as its
// words; redirections are left out, and the operators that join commands
// end one (`a && b` holds an empty command between). Exposed for tests.
std::vector<std::vector<std::string>> simple_commands(std::string_view command);

// Whether a filter command of the user's own configuration may run a
// program of the project whose work tree is `top` (git runs the command
// there, through the shell): a program the project holds, found as a path
// or on the search path, a file of it read by a shell or an interpreter, a
// launcher that runs what the folder it starts in defines, the file being
// filtered run as a program, or code an interpreter loads from the work
// tree. A view switches such a driver off. Exposed for tests.
bool runs_project_program(std::string_view command, const std::optional<std::filesystem::path>& top);

}  // namespace tarvo::git
