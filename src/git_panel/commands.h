// Command bindings of the git panel: git_action.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::git_panel {

std::span<const Command> commands();

}  // namespace tarvo::git_panel
