// What is left of a terminal's session once its shell is told to go: the
// shell leads a session of its own (it owns the pseudo-terminal), and every
// job it started, in the background or stopped, lives in a process group of
// that session.
//
//   kill_session_groups(shell_pid);  // after the hang-up's grace
#pragma once

#include <sys/types.h>

#include <vector>

namespace tarvo::terminal {

// The process groups that have a member in session `sid`, read from /proc.
// `spare_hangup_ignorers` leaves out a group whose every member ignores
// SIGHUP: a job started with nohup is meant to outlive its terminal.
std::vector<pid_t> session_groups(pid_t sid, bool spare_hangup_ignorers);

// SIGKILL to each of those groups (nohup jobs spared).
void kill_session_groups(pid_t sid);

}  // namespace tarvo::terminal
