// The skills folder of a scope: "user" is the `skills` folder in the agent's
// user configuration folder (as the agent reports it), "project" is
// `.vund/skills` in the canonical project folder. Neither needs to exist.
//
//   auto folder = TRY(skills::skill_target_for("project", project_path, std::nullopt));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/own_folder.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kUserScope = "user";
inline constexpr std::string_view kProjectScope = "project";

inline constexpr std::string_view kInvalidScope = "escopo de skills inválido";
inline constexpr std::string_view kNoProject = "selecione um projeto para gerenciar as skills dele";
inline constexpr std::string_view kProjectUnresolved = "não foi possível validar a pasta do projeto: ";
inline constexpr std::string_view kProjectMissing = "a pasta do projeto não existe";

// `scope` is compared exactly. The project path is read only for "project"
// (trimmed, made canonical, must be a folder) and the binary only for
// "user" (the agent is run once, with its usual deadline). An existing
// `.vund` or `.vund/skills` whose canonical path leaves the project is
// refused, so a cloned repository cannot send skill reads and writes to
// another folder.
Result<std::filesystem::path> skill_target_for(std::string_view scope, const std::optional<std::string>& project_path,
                                               const std::optional<std::string>& binary);

// The same folder with the canonical project it lies in (none for "user"),
// for the commands that write there: they open it through
// fs::open_scope_folder, never by path.
Result<fs::ScopeFolder> skill_target_of(std::string_view scope, const std::optional<std::string>& project_path,
                                        const std::optional<std::string>& binary);

}  // namespace tarvo::skills
