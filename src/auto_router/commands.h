// The model router's commands: the local classifier's status and set-up,
// the classification and its test, the key and the rankings cache.
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::auto_router {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::auto_router
