// The lock under which every skill command runs its whole job, the
// read-only listings included, so that within one process at most one of
// them looks at or changes skill folders at a time. Between Tarvo's own
// processes, the operations that write in a backup root hold its kernel
// lock (lock_backup_root); against other programs, the fingerprint
// comparisons are the only check.
#pragma once

#include "background/background.h"

namespace tarvo::skills {

inline background::OperationLock SKILL_OPERATIONS{"SKILL_OPERATIONS"};

}  // namespace tarvo::skills
