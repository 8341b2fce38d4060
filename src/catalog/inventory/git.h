// Questions to git about a folder: its origin remote and its worktrees.
// git runs in the folder as a read-only run of the shared git runner
// (support/git.h): nothing the repository configures runs, and a run past
// its deadline counts as a failure. Nothing here changes a repository.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvo::catalog::inventory {

// git's standard output (invalid UTF-8 replaced), or nothing when git
// cannot be started, runs past its deadline or ends with a failure status.
std::optional<std::string> git(const std::string& folder, const std::vector<std::string>& args);

// remote_identity of the folder's "remote.origin.url".
std::optional<std::string> folder_identity(const std::string& folder);

}  // namespace tarvo::catalog::inventory
