#include "git_panel/staging.h"

#include "git_panel/runner.h"

namespace tarvo::git_panel {

Status stage_paths(const std::filesystem::path& repo, const std::vector<std::string>& paths, size_t) {
  TRYV(git_on_paths(repo, {"add"}, paths));
  return {};
}

}  // namespace tarvo::git_panel
