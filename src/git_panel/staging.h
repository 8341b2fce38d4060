// Staging the paths chosen in the panel. A short list goes to `git add` as
// it is. git add matches every index entry and every untracked file against
// every name it is given, so a long list (a generated folder's thousands of
// files) costs their product: 24,000 new files took 12 s. Past
// kLongStageList names, the plain files (new, changed, deleted, links) go
// to `git update-index --add --remove --replace`, which stages the same
// entry in time linear in the list, running the same filters; every name git
// add would treat otherwise (a folder, an ignored untracked file, a missing
// one, a submodule or anything in one or in another repository, a path
// beyond a link, an entry with flags or in conflict) still goes to git add,
// and so does the whole list when the repository folds case or checks out
// sparsely, or when any step fails or warns: git add then gives its own
// answer. Its runs go without hooks; post-index-change then runs once, as
// git add runs it, when the index was written.
//
//   TRYV(stage_paths(repo_root, chosen_paths));
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace tarvo::git_panel {

inline constexpr size_t kLongStageList = 256;

// `paths` normalised (safe_paths), relative to the top-level folder `repo`.
Status stage_paths(const std::filesystem::path& repo, const std::vector<std::string>& paths,
                   size_t long_list = kLongStageList);

// Unstaging them: each path's index entry set back to HEAD's, or taken out
// of the index before the first commit, as `git reset` (`git rm --cached`)
// of the same names would. Those match every entry against every name too
// (24,000 files: 5.7 s, 21 s before the first commit), so past long_list the
// plain entries named are set from HEAD's tree, read once, by `git
// update-index --index-info` (removed by --force-remove before the first
// commit), and the index refreshed as git reset does; a folder, a submodule,
// an entry in conflict or with flags, a name beyond a file or found on
// neither side still go to git, and so does the whole list when the
// repository folds case or checks out sparsely, when a step fails or warns,
// or, before the first commit, when a named file changed since it was staged
// (git rm --cached then refuses them all). Of its runs, only the one that
// sets the entries runs post-index-change, so it runs once, as with git.
Status unstage_paths(const std::filesystem::path& repo, const std::vector<std::string>& paths,
                     size_t long_list = kLongStageList);

// Discarding their changes: each tracked path written back from the index
// by `git checkout`, each untracked file found below a path (git status)
// removed by `git clean -f`. git checkout matches every entry against
// every name too (24,000 changed files: 6.5 s), so past long_list the plain
// entries named are written back by `git checkout-index -f -u`, linear in
// the list, and the post-checkout hook run after it as git checkout runs it
// (HEAD twice, or the null name before the first commit, and 0 for a path
// checkout); the index is written once, as by git checkout, so
// post-index-change runs once as well. A name that is no plain entry (a
// folder, an untracked file, a submodule, an entry in conflict or with
// flags, one intended to add or beyond something other than a real folder)
// has git status look below it, and a tracked one among them sends the
// whole list to git checkout; so does the repository's folding case or
// checking out sparsely, and any step's failure or warning.
Status discard_paths(const std::filesystem::path& repo, const std::vector<std::string>& paths,
                     size_t long_list = kLongStageList);

}  // namespace tarvo::git_panel
