// Command bindings of the direct_tools module: list_direct_tools and
// open_direct_tool, both quick (the window's thread).
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::direct_tools {

std::span<const Command> commands();

}  // namespace tarvo::direct_tools
