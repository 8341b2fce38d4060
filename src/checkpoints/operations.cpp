/*
 * Belongs to the lock under which checkpoint commands take turns.
 */
#include "checkpoints/operations.h"

namespace tarvo::checkpoints {

background::OperationLock CHECKPOINT_OPERATIONS;

}  // namespace tarvo::checkpoints
