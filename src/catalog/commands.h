// The catalog's command bindings for the registry. Every catalog command is
// of the catalog execution class, so its handler runs inside
// run_catalog_blocking, under the catalog lock.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::catalog {

std::span<const Command> commands();

}  // namespace tarvo::catalog
