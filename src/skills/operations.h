// Operation locks that serialise this module's commands (see background::run_serial).
#pragma once

#include "background/background.h"

namespace tarvo::skills {

extern background::OperationLock SKILL_OPERATIONS;

}  // namespace tarvo::skills
