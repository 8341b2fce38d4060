// The session import commands: import_vund_sessions (one project) and
// sync_all_vund_sessions (every project). Both are of the catalog class:
// the catalog lock is held for the whole run, file reading included.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::catalog::vund_import {

std::span<const Command> commands();

}  // namespace tarvo::catalog::vund_import
