// A process's /proc/<pid>/stat, read into the fields we use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

struct ProcStat {
  std::string name;  // the command name, as /proc/<pid>/comm has it
  char state = 0;    // 'R', 'S', 'Z' ...
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  uint64_t start_ticks = 0;  // since boot, in clock ticks
};

// The record of `pid`. The command name sits in parentheses and may hold
// spaces and ")", so the fields are read after the last ")". Nullopt for a
// process gone (its read fails with ESRCH) or a record of another shape.
std::optional<ProcStat> read_proc_stat(pid_t pid);

}  // namespace tarvo
