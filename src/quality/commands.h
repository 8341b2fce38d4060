// The quality commands: approved checks, their run and the metrics run.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::quality {

std::span<const Command> commands();

}  // namespace tarvo::quality
