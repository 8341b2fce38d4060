// The keeper: no child of ours outlives this process, however it ends. A
// normal end leaves through _Exit and runs no clean-up, and SIGKILL cannot
// be caught, so nothing inside this process could end the children then.
// The keeper is a small process forked once, on first use, that only reads
// a pipe: the children to end (a pid, or a whole process group) come and go
// as records on it. When the pipe ends (its one writer, this process, is
// gone), it sends SIGTERM to every child still listed, SIGKILL to what is
// still there after kKeeperGrace, and exits. What a listed child started
// in a group or session of its own (out of reach of its group's kill) is
// found through /proc at that moment, while the tree is whole, and ended
// with it, unless it carries the kept mark (support/kept_mark.h).
//
// Child::spawn lists every child here (a terminal's shell with its whole
// session) unless its spawn options say it is meant to outlive us; the reap
// takes it out again:
//
//   TRYV(process::keeper::ensure());                     // before the spawn makes its pipes
//   const auto start = TRY(process::keeper::watch(-pid));  // the group led by pid
//   ...
//   process::keeper::forget(-pid, process::keeper::Kind::process, start);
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
#include <cstdint>

#include "support/result.h"

namespace tarvo::process::keeper {

// How long the children have between SIGTERM and SIGKILL once we are gone.
inline constexpr std::chrono::milliseconds kKeeperGrace{500};

// Starts the keeper unless it runs. A fork holds a copy of every descriptor
// we have until it closes them, so a spawn asks for the keeper before it
// makes its pipes, and this answers once the keeper holds none of ours.
// Fails with the OS error text when no keeper can be started.
Status ensure();

// What a listing is ended with once we are gone.
enum class Kind : int32_t {
  // A pid or a negated process group id: SIGTERM, then SIGKILL, to it and
  // to what it took out of its group.
  process = 0,
  // As process, but what it took out of its group is left running: the
  // code map's scripts start the map's server so, and it is kept.
  process_alone = 2,
  // The session that a terminal's shell (its pid) leads. Its jobs lead
  // groups of their own that come and go, so they are looked for then: each
  // group with a member in the session gets SIGHUP (the hang-up a closing
  // terminal gives), and SIGKILL after kKeeperGrace, but a group whose every
  // member ignores SIGHUP (a nohup job) is left running, as when the
  // terminal is closed.
  session = 1,
};

// Lists `target` as `kind` says, with the start time of the process it
// names (its pid, or its group's or session's leader), read now, while it
// is still ours: once we are gone, a target whose pid names a process that
// started since (ours was reaped and its pid given to another) is left
// alone. Answers that start time (0 when it could not be read: then the
// target is ended whatever process has its pid). The same target may be
// listed more than once (a pid reused after a reap); each forget with the
// same kind and start takes one listing out. Fails with the OS error text
// when no keeper can be started.
Result<int64_t> watch(pid_t target, Kind kind = Kind::process);

// Takes one listing of `target` out, as watch answered its start;
// nothing when it is not listed.
void forget(pid_t target, Kind kind, int64_t start);

}  // namespace tarvo::process::keeper
