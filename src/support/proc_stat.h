// A process's /proc/<pid>/stat, split into its fields.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

// The fields after the command name, which sits in parentheses and may hold
// spaces and ")": element 0 is field 3 (the state), 1 the parent, 2 the
// process group, 3 the session, 19 the start time. Nullopt for a process
// gone or a record of another shape.
std::optional<std::vector<std::string>> proc_stat_fields(pid_t pid);

}  // namespace tarvo
