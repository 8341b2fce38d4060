// The fixed table of the front end's 149 commands: names, JSON parameters,
// injected objects, execution classes, operation locks and owners.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo {

std::span<const CommandRow> command_table();

}  // namespace tarvo
