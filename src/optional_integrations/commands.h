// The optional-integration commands: RTK's status, connect, disconnect and
// cancel, uv's and ai-memory's statuses and their fixed answers on this
// platform, and the one cancel command for all three.
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::optional_integrations {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::optional_integrations
