// Skills of other coding agents (Claude Code, Codex, OpenCode and the
// shared `.agents` folders), listed read only from their well-known
// folders in the home folder and in the project. The agent is not asked
// for anything, so this works without it.
//
//   auto entries = TRY(skills::list_external_skills_blocking(project_path));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::skills {

struct ExternalSkillRoot {
  std::filesystem::path folder;
  std::string_view origin;  // "Claude", "Agents", "OpenCode" or "Codex"
  std::string_view scope;   // "user" or "project"
};

struct ExternalSkillEntry {
  std::string name;
  std::string description;
  std::string folder_name;
  std::string scope;
  std::string path;
  std::string origin;
};
inline constexpr auto kExternalSkillEntry = record<ExternalSkillEntry>(
    "ExternalSkillEntry", field("name", &ExternalSkillEntry::name),
    field("description", &ExternalSkillEntry::description), field("folderName", &ExternalSkillEntry::folder_name),
    field("scope", &ExternalSkillEntry::scope), field("path", &ExternalSkillEntry::path),
    field("origin", &ExternalSkillEntry::origin));

// The roots in search order: the five user roots when HOME is set (Codex's
// under CODEX_HOME when that is set and not empty, else ~/.codex), then the
// four project roots under `project_root` when one is given.
std::vector<ExternalSkillRoot> external_skill_roots(const std::optional<std::filesystem::path>& project_root);


// Every folder holding "SKILL.md" as a regular file under each root (a
// missing root is passed over), named by its front matter or else by its
// folder, sorted by name and then by path. Writes nothing.
Result<std::vector<ExternalSkillEntry>> list_external_skills_blocking(const std::optional<std::string>& project_path);

}  // namespace tarvo::skills
