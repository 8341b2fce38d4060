// The diagnostics command: check_project_diagnostics.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::diagnostics {

std::span<const Command> commands();

}  // namespace tarvo::diagnostics
