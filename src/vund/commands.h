// The agent runtime's commands, bound to their rows of the command table,
// and the agent's events (vund/session/status.h).
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::vund {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::vund
