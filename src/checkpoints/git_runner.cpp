#include "checkpoints/git_runner.h"

#include <algorithm>

#include "checkpoints/messages.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace {

bool past(const Deadline& deadline) { return std::chrono::steady_clock::now() >= deadline; }

}  // namespace

Result<CommandResult> git_output(git::Command command, std::optional<Deadline> deadline) {
  if (deadline && past(*deadline)) return fail(std::string(kDeadlineExceeded));
  command.poll_interval = kGitPollInterval;
  Result<process::RunOutput> ran;
  try {
    ran = git::run(command, deadline ? process::RunDeadline(*deadline)
                                     : process::no_deadline("inspection and restore have no time budget: a restore "
                                                            "cut short would leave the project half restored"));
  } catch (...) {
    // A fault while reading git's output: the run was killed and reaped.
    return fail(std::string(kGitReadFailed));
  }
  if (!ran) return fail(ran.error());
  // A failed read outranks the deadline; both discard what was read.
  if (ran->read_error()) return fail(*ran->read_error());
  if (ran->timed_out) return fail(std::string(kDeadlineExceeded));
  return CommandResult{ran->status, std::move(ran->out), std::move(ran->err)};
}

Result<std::string> run_git_bytes(const GitRepo& repo, const std::vector<std::string>& args) {
  git::Command command{.args = {"--git-dir", repo.git_dir.string(), "--work-tree", repo.work_tree.string()},
                       .cwd = repo.work_tree,
                       .access = git::Access::writes,
                       .identity = git::Identity{kIdentityName, kIdentityEmail}};
  command.args.insert(command.args.end(), args.begin(), args.end());

  auto result = git_output(std::move(command), repo.deadline);
  if (!result) {
    // A git killed at the deadline leaves its lock behind; the next capture
    // must not find the index locked.
    if (repo.deadline && past(*repo.deadline)) {
      std::error_code ignored;
      std::filesystem::remove(repo.git_dir / "index.lock", ignored);
    }
    return fail(std::string(kGitCannotRun) + result.error());
  }
  if (!result->status.success()) {
    // Named by git's own command, past the options put before it.
    const auto command = std::find_if(args.begin(), args.end(), [](const std::string& a) { return !a.starts_with("--"); });
    const std::string first = command == args.end() ? std::string() : *command;
    return fail("git " + first + " falhou: " + text::trim(text::lossy_utf8(result->err)));
  }
  return std::move(result->out);
}

Result<std::string> run_git(const GitRepo& repo, const std::vector<std::string>& args) {
  return text::lossy_utf8(TRY(run_git_bytes(repo, args)));
}

Status run_in_batches(const GitRepo& repo, const std::vector<std::string>& head, const std::vector<std::string>& paths) {
  for (size_t i = 0; i < paths.size(); i += kPathsPerGitRun) {
    std::vector<std::string> args = head;
    const size_t end = std::min(paths.size(), i + kPathsPerGitRun);
    args.insert(args.end(), paths.begin() + static_cast<ptrdiff_t>(i), paths.begin() + static_cast<ptrdiff_t>(end));
    TRYV(run_git_bytes(repo, args));
  }
  return {};
}

Status plain_git(const std::vector<std::string>& args, std::optional<Deadline> deadline) {
  auto result = git_output(git::Command{.args = args, .access = git::Access::writes}, deadline);
  if (!result) return fail(std::string(kGitCannotRun) + result.error());
  if (!result->status.success()) return fail(std::string(kRepositorySetupFailed));
  return {};
}

}  // namespace tarvo::checkpoints
