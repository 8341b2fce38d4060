// Screening what the user picked before it reaches git: file paths must
// stay below the repository's top-level folder, branch names must not look
// like options, revision syntax or several words.
//
//   safe_paths({"./src//a.ts/"})  -> {"src/a.ts"}
//   safe_paths({"../secret"})     -> "O caminho precisa ficar dentro do projeto."
//   valid_branch("feature/x")     -> true;  valid_branch("a..b") -> false
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tarvo::git_panel {

// The normalised paths in request order; the first failing path decides the
// error. An empty list is "Escolha ao menos um arquivo.". Nothing is
// resolved on disk; the texts go to git after "--".
Result<std::vector<std::string>> safe_paths(const std::vector<std::string>& paths);

// False for the empty name, a leading '-', "..", "@{", white space or any of
// ~^:?*[\ . git refuses what else is invalid itself.
bool valid_branch(std::string_view branch);

}  // namespace tarvo::git_panel
