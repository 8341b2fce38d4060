// Every command the application handles: the declarations of all modules,
// gathered in one list for the registry. A module that is built adds one
// line to command_modules() in commands.cpp (see registry/manifest.h).
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo {

// Each module's declarations, one entry per module.
std::span<const std::span<const Command>> command_modules();

// All of them, in one list.
std::span<const Command> all_commands();

}  // namespace tarvo
