// Operation locks that serialise this module's commands (see background::run_serial).
#pragma once

#include "background/background.h"

namespace tarvo::checkpoints {

extern background::OperationLock CHECKPOINT_OPERATIONS;

}  // namespace tarvo::checkpoints
