// Where a project's permission policy lives: <data dir>/permissions/<key>.json,
// the key taken from the project's canonical path. The agent runtime and the
// parallel builder hand this path to the agent in TARVO_PERMISSIONS_FILE.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace tarvo::permissions {

inline constexpr std::string_view kMissingProjectFolder =
    "A pasta do projeto não existe para ler ou salvar permissões.";

// Canonicalises the project folder (it must exist) and names its policy
// file. Creates nothing.
Result<std::filesystem::path> policy_file(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& project_path);

}  // namespace tarvo::permissions
