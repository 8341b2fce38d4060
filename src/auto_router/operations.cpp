/*
 * Defines the lock objects that the header declares as extern.
 */
#include "auto_router/operations.h"

namespace tarvo::auto_router {

background::OperationLock KEY_OPERATIONS;
background::OperationLock CATALOG_OPERATIONS;

}  // namespace tarvo::auto_router
