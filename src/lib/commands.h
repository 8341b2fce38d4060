// Every command the application handles and every event it emits: the
// declarations of all modules, gathered in one list for the registry and
// --describe. A module that is built adds one line to command_modules() in
// commands.cpp (see registry/manifest.h), and one to all_events() for its
// events (registry/event.h).
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/error_code.h"
#include "registry/event.h"

namespace tarvo {

// Each module's declarations, one entry per module.
std::span<const std::span<const Command>> command_modules();

// All of them, in one list.
std::span<const Command> all_commands();

// Every declared event.
std::span<const EventInfo> all_events();

// The errors the page tells apart by their beginning.
std::span<const ErrorCodeInfo> all_error_codes();

}  // namespace tarvo
