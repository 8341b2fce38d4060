/*
 * Holds the lock object that skill commands share, without logic.
 */
#include "skills/operations.h"

namespace tarvo::skills {

background::OperationLock SKILL_OPERATIONS;

}  // namespace tarvo::skills
