// The agent runtime's commands, bound to their rows of the command table.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::vund {

std::span<const Command> commands();

}  // namespace tarvo::vund
