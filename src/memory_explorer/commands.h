// The memory explorer's command bindings for the registry: the status, the
// memory projects, files and timeline. Every command runs its work on the
// blocking pool; the project listing reads the catalog under its lock
// first, and the status turns even a failed job into a status.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::memory_explorer {

std::span<const Command> commands();

}  // namespace tarvo::memory_explorer
