// The lock under which every MCP command runs its whole job, so that within
// one process at most one of them reads or changes the MCP documents at a
// time. Other processes are kept out by the documents' kernel locks
// (config_lock.h); this lock is always taken first.
#pragma once

#include "background/background.h"

namespace tarvo::mcp {

inline background::OperationLock CONFIG_OPERATIONS{"CONFIG_OPERATIONS"};

}  // namespace tarvo::mcp
