// The Graphify set-up and status commands: get_graphify_status,
// setup_graphify_project, cancel_graphify_setup and get_graphify_mcp_preset.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::graphify {

std::span<const Command> commands();

}  // namespace tarvo::graphify
