// The keeper: no child of ours outlives this process, however it ends. A
// normal end leaves through _Exit and runs no clean-up, and SIGKILL cannot
// be caught, so nothing inside this process could end the children then.
// The keeper is a small process forked once, on first use, that only reads
// a pipe: the children to end (a pid, or a whole process group) come and go
// as records on it. When the pipe ends (its one writer, this process, is
// gone), it sends SIGTERM to every child still listed, SIGKILL to what is
// still there after kKeeperGrace, and exits.
//
// Child::spawn lists every child here unless its spawn options say it is
// meant to outlive us; the reap takes it out again:
//
//   TRYV(process::keeper::ensure());      // before the spawn makes its pipes
//   TRYV(process::keeper::watch(-pid));   // the group led by pid
//   ...
//   process::keeper::forget(-pid);
//
// The keeper runs in a process group of its own with every signal but
// SIGKILL blocked, so a signal meant for our group (a terminal's ^C) does
// not take it down before us. When it is gone all the same (killed by
// hand), a watcher thread sees its end of the pipe close and starts a new
// one at once, handing it every child still listed (the next watch does
// too, when it finds the keeper gone first).
#pragma once

#include <sys/types.h>

#include <chrono>

#include "support/result.h"

namespace tarvo::process::keeper {

// How long the children have between SIGTERM and SIGKILL once we are gone.
inline constexpr std::chrono::milliseconds kKeeperGrace{500};

// Starts the keeper unless it runs. A fork holds a copy of every descriptor
// we have until it closes them, so a spawn asks for the keeper before it
// makes its pipes, and this answers once the keeper holds none of ours.
// Fails with the OS error text when no keeper can be started.
Status ensure();

// Lists `target`: a pid, or a negated process group id. The same target may
// be listed more than once (a pid reused after a reap); each forget takes one
// listing out. Fails with the OS error text when no keeper can be started.
Status watch(pid_t target);

// Takes one listing of `target` out; nothing when it is not listed.
void forget(pid_t target);

}  // namespace tarvo::process::keeper
