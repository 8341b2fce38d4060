// The checkpoint git runner: every git run against a private checkpoint
// repository goes through here.
//
//   GitRepo repo{git_dir, project, deadline};
//   auto tree = TRY(run_git(repo, {"write-tree"}));
//
// Runs go through the shared git runner (support/git.h), which changes the
// repository here: the private repository's configuration is ours. Each
// child runs in its own process group, polled for exit every 20 ms, and at
// the deadline the whole group is killed and reaped. A run syncs what it
// writes (objects, index, refs: core.fsync) before it ends, unless its
// caller makes the store durable with one barrier afterwards; every run holds
// the store's lock with its parent (the lock's descriptor is inherited), so
// a git that outlives a killed application still keeps every other
// operation off the store until it ends. Output is kept up to
// kCheckpointOutputCap. Failures come back as the Portuguese texts the
// front end shows.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoints/messages.h"
#include "support/git.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::checkpoints {

using Deadline = std::chrono::steady_clock::time_point;

// The identity of every checkpoint commit, author and committer alike.
inline constexpr std::string_view kIdentityName = "Tarvo";
inline constexpr std::string_view kIdentityEmail = "checkpoints@tarvo.local";

inline constexpr std::chrono::milliseconds kGitPollInterval{20};
inline constexpr size_t kPathsPerGitRun = 200;
// Listings of a whole work tree can be long; past this a run fails.
inline constexpr size_t kCheckpointOutputCap = 256ull * 1024 * 1024;

struct CommandResult {
  process::ExitStatus status;
  std::string out;
  std::string err;
};

// Who makes what a git run writes durable.
enum class GitSync {
  each_write,  // git syncs every object, index and ref it writes
  by_caller,   // git syncs nothing; the caller flushes the store in one barrier
};

// What the runner reads of an opened store.
struct GitRepo {
  std::filesystem::path git_dir;
  std::filesystem::path work_tree;
  std::optional<Deadline> deadline;
  int lock_fd = -1;  // the store's flock, kept by every git run
  // What a run cut at the deadline answers: the operation's own limit.
  std::string_view deadline_text = kDeadlineExceeded;
  GitSync sync = GitSync::each_write;
  // The index the runs read and write when not git_dir/index.
  std::optional<std::filesystem::path> index_file{};
  // Filter drivers that the runs on the work tree replace by one that
  // passes content through: its attributes may select one of the user's
  // own whose command would run a program of the project. Read at the first
  // such run, as an opening that only lists checkpoints runs no git.
  mutable std::optional<std::vector<std::string>> filters_off{};
  std::filesystem::path index() const { return index_file.value_or(git_dir / "index"); }
};

// Runs a prepared git command. Fails with the OS error text,
// `deadline_text`, or the reader failure text; an unsuccessful exit is not a
// failure here. Without a deadline the run takes as long as git does: every
// operation of the application opens its store with one.
Result<CommandResult> git_output(git::Command command, std::optional<Deadline> deadline,
                                 std::string_view deadline_text = kDeadlineExceeded);

// git -C W --git-dir G --work-tree W <args>, with the checkpoint identity,
// started outside the project.
// After a failure at or past the deadline the repository's index.lock is
// removed.
Result<std::string> run_git_bytes(const GitRepo& repo, const std::vector<std::string>& args);
// The same run with another work tree (the store's own, for a restore).
Result<std::string> run_git_bytes_in(const GitRepo& repo, const std::filesystem::path& work_tree,
                                     const std::vector<std::string>& args);
// run_git_bytes decoded as UTF-8 with replacement; not trimmed.
Result<std::string> run_git(const GitRepo& repo, const std::vector<std::string>& args);

// run_git_bytes with `head` and then the paths, at most 200 paths per run;
// the first failing run ends it (the runs before it stay applied).
Status run_in_batches(const GitRepo& repo, const std::vector<std::string>& head, const std::vector<std::string>& paths);

// git <args> with no repository context, for creating and configuring the
// repository (holding the store's lock, `lock_fd`).
Status plain_git(const std::vector<std::string>& args, std::optional<Deadline> deadline, int lock_fd,
                 std::string_view deadline_text = kDeadlineExceeded);

}  // namespace tarvo::checkpoints
