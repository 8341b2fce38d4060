// The one-line git summary shown beside the open project: the repository's
// top-level folder, the branch (or "HEAD · <short hash>" when detached),
// whether the folder is a linked worktree, and how many entries the short
// status lists.
//
//   Json context = TRY(get_git_context_blocking(root_text));
//   // {"repoRoot":"/work/app","branch":"main","detached":false,
//   //  "isWorktree":false,"changedFiles":3}   or null
//
// It only reads, through one to four git runs in the canonical project
// folder. Outside a working tree, or when git cannot tell, the answer is null
// rather than an error; only an invalid project folder is an error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/answer.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::files {

// git's trimmed standard output, or nothing when git cannot start, fails,
// runs past its deadline or prints only white space. The runs are read-only
// runs of the shared git runner: in the C locale (the status header is read
// in git's English whatever the user's language) and running nothing the
// repository configures.
std::optional<std::string> git_output(const std::filesystem::path& folder, const std::vector<std::string>& args);

// The GitContext object, or null.
struct GitContext {
  std::string repo_root;
  std::string branch;
  bool detached = false;
  bool is_worktree = false;
  std::optional<uint64_t> changed_files;  // null when git status could not count them
};

constexpr auto kGitContext = record<GitContext>(
    "GitContext", field("repoRoot", &GitContext::repo_root), field("branch", &GitContext::branch),
    field("detached", &GitContext::detached), field("isWorktree", &GitContext::is_worktree),
    field("changedFiles", &GitContext::changed_files));
constexpr auto kMaybeGitContext = maybe(kGitContext);

// nullopt outside a repository or without git.
Result<std::optional<GitContext>> get_git_context_blocking(std::string_view root);

}  // namespace tarvo::files
