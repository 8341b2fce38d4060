// get_project_inventory: a plain background job (no operation lock) that
// takes the catalog lock only around its one catalog read.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::catalog::inventory {

std::span<const Command> commands();

}  // namespace tarvo::catalog::inventory
