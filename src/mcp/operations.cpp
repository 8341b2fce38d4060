/*
 * Holds the MCP command lock at namespace scope.
 */
#include "mcp/operations.h"

namespace tarvo::mcp {

background::OperationLock CONFIG_OPERATIONS;

}  // namespace tarvo::mcp
