// Staging the paths chosen in the panel: `git add` of the names as given.
// `long_list` is where a list counts as long (see staging.cpp).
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

}  // namespace tarvo::git_panel
