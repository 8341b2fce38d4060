#include "checkpoints/git_runner.h"

#include <algorithm>

#include "checkpoints/messages.h"
#include "support/env.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace {

bool past(const Deadline& deadline) { return std::chrono::steady_clock::now() >= deadline; }

// Before the subcommand of every run. No monitor daemon is started, which
// would keep the store's lock for its own lifetime. No hook runs: the store
// has none, and a core.hooksPath of the user's own, a relative one naming a
// folder of each project, would run the project's on every index write. The
// index is split: a capture writes it twice (staging, then the tree cache),
// and each write then holds only the entries changed since the shared part
// was written instead of the whole tree's.
const std::vector<std::string> kRunSettings = {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                               "-c", "core.splitIndex=true"};

// git syncs the objects, the index and the refs it writes before it ends,
// so a checkpoint it reported survives a power cut; or, where the caller
// flushes the store once after all runs, nothing at all: a sync per object
// costs a journal commit per object.
const std::vector<std::string> kEachWrite = {"-c", "core.fsync=all", "-c", "core.fsyncMethod=fsync"};
const std::vector<std::string> kByCaller = {"-c", "core.fsync=none"};

// git's allocator (glibc's) otherwise gives the top of its heap back after
// each object it compresses and asks for it again for the next one: a
// heap trim per object written, each a TLB flush on every processor the
// process ran on, which cost a capture writing a few dozen trees more than
// the rest of its write-tree run. The memory is kept until the run ends.
// Settings the application's own environment gives come after, and win.
std::string allocator_settings() {
  std::string settings = "glibc.malloc.trim_threshold=268435456:glibc.malloc.top_pad=67108864";
  if (const auto inherited = env::value("GLIBC_TUNABLES"); inherited && !inherited->empty()) {
    settings += ":" + *inherited;
  }
  return settings;
}

git::Command checkpoint_git_command(std::vector<std::string> args, int lock_fd, GitSync sync = GitSync::each_write) {
  git::Command command{.args = sync == GitSync::each_write ? kEachWrite : kByCaller,
                       .access = git::Access::writes,
                       .output_cap = kCheckpointOutputCap,
                       .env = {{"GLIBC_TUNABLES", allocator_settings()}}};
  command.args.insert(command.args.end(), kRunSettings.begin(), kRunSettings.end());
  command.args.insert(command.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  if (lock_fd >= 0) command.inherited_fds.push_back(lock_fd);
  return command;
}

// The drivers of repo.filters_off, read from the configuration the runs
// see (the store's own and the user's) within repo.deadline. Fails as
// git_output does.
Result<std::vector<std::string>> filter_drivers_of(const GitRepo& repo) {
  if (repo.deadline && past(*repo.deadline)) return fail(repo.deadline_text);
  // Listed with the settings of the store's runs on the work tree.
  auto head = checkpoint_git_command({"--git-dir", repo.git_dir.string(), "--work-tree", repo.work_tree.string()},
                                     -1, repo.sync)
                  .args;
  auto drivers = git::filter_drivers_beside(
      std::move(head), repo.work_tree,
      repo.deadline ? process::RunDeadline(*repo.deadline)
                    : process::no_deadline("a repository opened without a deadline: only tests open one so, "
                                           "every operation has its limit"));
  if (!drivers) return fail(drivers.error());
  // A listing cut at the deadline lists nothing: the operation ends here.
  if (repo.deadline && past(*repo.deadline)) return fail(repo.deadline_text);
  return drivers;
}

// git_output with the drivers of repo.filters_off switched off.
Result<CommandResult> store_git_output(const GitRepo& repo, git::Command command) {
  if (!repo.filters_off) repo.filters_off = TRY(filter_drivers_of(repo));
  command.pass_through_filters = *repo.filters_off;
  return git_output(std::move(command), repo.deadline, repo.deadline_text);
}

}  // namespace

Result<CommandResult> git_output(git::Command command, std::optional<Deadline> deadline,
                                 std::string_view deadline_text) {
  if (deadline && past(*deadline)) return fail(deadline_text);
  command.poll_interval = kGitPollInterval;
  Result<process::RunOutput> ran;
  try {
    ran = git::run(command, deadline ? process::RunDeadline(*deadline)
                                     : process::no_deadline("a repository opened without a deadline: only tests "
                                                            "open one so, every operation has its limit"));
  } catch (...) {
    // A fault while reading git's output: the run was killed and reaped.
    return fail(kGitReadFailed);
  }
  if (!ran) return fail(ran.error());
  // A failed read outranks the deadline; both discard what was read.
  if (ran->read_error()) return fail(*ran->read_error());
  if (ran->timed_out) return fail(deadline_text);
  if (ran->out_truncated) return fail(git::output_too_large(command.output_cap));
  return CommandResult{ran->status, std::move(ran->out), std::move(ran->err)};
}

Result<std::string> run_git_bytes(const GitRepo& repo, const std::vector<std::string>& args) {
  return run_git_bytes_in(repo, repo.work_tree, args);
}

Result<std::string> run_git_bytes_in(const GitRepo& repo, const std::filesystem::path& work_tree,
                                     const std::vector<std::string>& args) {
  // Started from the application's own folder, git goes to the work tree
  // itself (-C), where the paths given are read: a version manager's shim
  // found as git picks its program by the folder it starts in, and the
  // project's .tool-versions could name one of the project's own.
  git::Command command = checkpoint_git_command(
      {"-C", work_tree.string(), "--git-dir", repo.git_dir.string(), "--work-tree", work_tree.string()}, repo.lock_fd,
      repo.sync);
  command.identity = git::Identity{kIdentityName, kIdentityEmail};
  command.index_file = repo.index_file;
  command.args.insert(command.args.end(), args.begin(), args.end());

  auto result = store_git_output(repo, std::move(command));
  if (!result) {
    // A git killed at the deadline leaves its lock behind; the next capture
    // must not find the index locked.
    if (repo.deadline && past(*repo.deadline)) {
      std::error_code ignored;
      std::filesystem::remove(repo.index().string() + ".lock", ignored);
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

Status plain_git(const std::vector<std::string>& args, std::optional<Deadline> deadline, int lock_fd,
                 std::string_view deadline_text) {
  auto result = git_output(checkpoint_git_command(args, lock_fd), deadline, deadline_text);
  if (!result) return fail(std::string(kGitCannotRun) + result.error());
  if (!result->status.success()) return fail(kRepositorySetupFailed);
  return {};
}

}  // namespace tarvo::checkpoints
