// Operation locks that serialise this module's commands (see background::run_serial).
#pragma once

#include "background/background.h"

namespace tarvo::auto_router {

extern background::OperationLock KEY_OPERATIONS;
extern background::OperationLock CATALOG_OPERATIONS;

}  // namespace tarvo::auto_router
