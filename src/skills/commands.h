// The skill commands of this module: list_vund_skills, list_external_skills
// and set_vund_skill_enabled, each one serial job under SKILL_OPERATIONS.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::skills {

std::span<const Command> commands();

}  // namespace tarvo::skills
