/*
 * Checks on text alone: one rewrites a list of paths or fails as a whole, the other answers yes or
 * no and leaves the error's wording to its caller.
 */
#include "git_panel/checks.h"

#include "support/relative_path.h"
#include "support/white_space.h"

namespace tarvo::git_panel {

Result<std::vector<std::string>> safe_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) return fail("Escolha ao menos um arquivo.");
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(TRY(normalize_relative_path(path)));
  return out;
}

bool valid_branch(std::string_view branch) {
  // Emptiness is tested first because front() needs at least one character.
  if (branch.empty() || branch.front() == '-') return false;
  if (branch.find("..") != std::string_view::npos || branch.find("@{") != std::string_view::npos) return false;
  if (branch.find_first_of("~^:?*[\\") != std::string_view::npos) return false;
  if (branch.find('\0') != std::string_view::npos) return false;  // would reach git cut short
  return !text::has_white_space(branch);
}

}  // namespace tarvo::git_panel
