// The Graphify set-up and status commands: get_graphify_status,
// setup_graphify_project, cancel_graphify_setup and get_graphify_mcp_preset,
// and the set-up's progress event.
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::graphify {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::graphify
