// The lock that orders the checkpoint commands that read or change a store
// (list, diff, read, restore); a capture only tries it (see capture.h).
#pragma once

#include "background/background.h"

namespace tarvo::checkpoints {

inline background::OperationLock CHECKPOINT_OPERATIONS{"CHECKPOINT_OPERATIONS"};

}  // namespace tarvo::checkpoints
