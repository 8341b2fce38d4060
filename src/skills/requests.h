// The argument records of the skill commands.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::skills {

// `list_vund_skills` and `list_external_skills` (which ignores `binary`).
struct ListVundSkillsRequest {
  std::optional<std::string> binary;        // the agent asked for the user folder
  std::optional<std::string> project_path;  // null or blank: the user scope alone
};

struct SetVundSkillEnabledRequest {
  std::optional<std::string> binary;  // used for the user scope only
  std::optional<std::string> project_path;
  std::string folder_name;
  std::string scope;  // "user" or "project"
  bool enabled = false;
};

}  // namespace tarvo::skills

namespace tarvo::skills {

struct SkillImportPreviewRequest {
  std::optional<std::string> project_path;
  std::optional<std::string> binary;
  std::optional<std::string> scope;  // absent: "user"
  std::string source_path;           // as typed: "~" and %VAR% expanded
};

struct ImportSkillsRequest {
  std::string source_path;
  std::optional<std::string> binary;
  std::optional<std::string> scope;  // absent: "user"
  std::optional<std::string> project_path;
  std::vector<std::string> folder_names;
  std::map<std::string, std::string> expected_sha256;  // requested name -> payload hash
  std::optional<std::string> expected_pack_lock_sha256;
  std::map<std::string, std::string> expected_installed_sha256;  // requested name -> tree hash
};

struct RollbackVundSkillRequest {
  std::optional<std::string> binary;
  std::string scope;  // no default here
  std::optional<std::string> project_path;
  std::string folder_name;
};

// Its array form lists `binary`, `scope`, `projectPath`.
struct InstallBuiltinDevelopmentSkillRequest {
  std::optional<std::string> binary;
  std::string scope;
  std::optional<std::string> project_path;
};

}  // namespace tarvo::skills
