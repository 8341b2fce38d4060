// Operation locks that serialise this module's commands (see background::run_serial).
#pragma once

#include "background/background.h"

namespace tarvo::pipelines {

extern background::OperationLock PIPELINE_OPERATIONS;

}  // namespace tarvo::pipelines
