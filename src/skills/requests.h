// The argument records of the listing and enabling commands.
#pragma once

#include <optional>
#include <string>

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
