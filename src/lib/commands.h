// Every command the application handles: the declarations of all modules,
// gathered in one list for the registry.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo {

std::span<const Command> all_commands();

}  // namespace tarvo
