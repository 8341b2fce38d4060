// Command bindings of the terminal module: terminal_open, terminal_write,
// terminal_resize and terminal_close, all quick (the window's thread).
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::terminal {

std::span<const Command> commands();

}  // namespace tarvo::terminal
