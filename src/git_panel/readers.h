// Readers of git's answers to the panel's branches, log and show, kept
// apart from the runs so that any bytes can be fed to them. Each reads
// what git writes and keeps every byte of a name or a text as git gave it.
//
//   read_branch_list("main\nfeature/x\n")  // {"main", "feature/x"}
//   read_log(git_log_z_output)             // one entry per commit
//   read_object_size("1024\n")             // 1024
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_panel/actions.h"

namespace tarvo::git_panel {

// The format of the log run, with -z: every field ends with a NUL, the
// one byte no commit text can hold, so a message or a name cannot add or
// shift fields.
inline constexpr std::string_view kLogFormat = "--format=%H%x00%h%x00%an%x00%aI%x00%s";

// `for-each-ref --format=%(refname:short)`: one name per line. A branch
// name can hold no line feed but may hold other white space (a no-break
// space, say), so names are not trimmed; empty lines are dropped.
std::vector<std::string> read_branch_list(std::string_view output);

// `symbolic-ref --short HEAD`: the name without git's line feed.
std::string read_current_branch(std::string_view output);

// The log as kLogFormat writes it: five fields per commit, in git's order.
// Reading stops at a record that does not start with a full object name;
// a field the output does not reach is null; the subject loses the white
// space at its end.
GitLog read_log(std::string_view output);

// `cat-file -s`: the size, white space around it dropped; none unless it
// is an unsigned 64-bit decimal number.
std::optional<uint64_t> read_object_size(std::string_view output);

}  // namespace tarvo::git_panel
