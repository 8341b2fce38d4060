// The diagram command: get_diagram_status.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::diagram {

std::span<const Command> commands();

}  // namespace tarvo::diagram
