// The code-map commands: status, open and stop of the map server, and the
// background generation with its cancel.
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::vexil {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::vexil
