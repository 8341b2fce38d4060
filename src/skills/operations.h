// The lock under which every skill command runs its whole job, the
// read-only listings included, so that within one process at most one of
// them looks at or changes skill folders at a time. Nothing guards the
// folders against other processes: the fingerprint comparisons are the
// only check against outside changes.
#pragma once

#include "background/background.h"

namespace tarvo::skills {

inline background::OperationLock SKILL_OPERATIONS{"SKILL_OPERATIONS"};

}  // namespace tarvo::skills
