// Command bindings of the project_commands module: get_project_commands and
// save_project_commands (plain: each runs as one blocking job).
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::project_commands {

std::span<const Command> commands();

}  // namespace tarvo::project_commands
