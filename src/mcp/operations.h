// Operation locks that serialise this module's commands (see background::run_serial).
#pragma once

#include "background/background.h"

namespace tarvo::mcp {

extern background::OperationLock CONFIG_OPERATIONS;

}  // namespace tarvo::mcp
