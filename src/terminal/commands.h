// Command bindings of the terminal module: terminal_open, terminal_write,
// terminal_resize and terminal_close, all quick (the window's thread); and
// the output and exit event its terminals emit.
#pragma once

#include <span>

#include "registry/command.h"
#include "registry/event.h"

namespace tarvo::terminal {

std::span<const Command> commands();
std::span<const EventInfo> events();

}  // namespace tarvo::terminal
