// The last step of the inventory: the project map grouped by repository.
//
// Every available folder is asked for its worktrees, which join the map
// (linked ones flagged `worktree`); then each folder goes to the group of
// its origin's remote identity, or, for a folder git knows nothing about,
// to the identity of a repository that lists it as a worktree, or else to
// a group of its own. Groups come in ascending byte order of their keys
// ("path:<path>" before "remote:<identity>").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/inventory/project_map.h"

namespace tarvo::catalog::inventory {

std::vector<InventoryGroup> group_projects(ProjectMap& map);

// The folders that `git worktree list --porcelain -z` names, in order: the
// rest of every NUL-ended piece that starts with "worktree " (a record's
// other pieces start with their own attribute's name).
std::vector<std::string> worktree_folders(std::string_view output);

}  // namespace tarvo::catalog::inventory
