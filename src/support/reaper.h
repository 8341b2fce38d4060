// A child run under a reaper of its own, for a long-running program whose
// descendants must not outlive it. A process the program starts in a group
// or session of its own is out of reach of its group's kill, and once its
// parent has gone it hangs from init, where no scan of the program's tree
// finds it. Under the reaper (a child subreaper) it hangs from the reaper
// instead, whatever ended in between.
//
// The reaper is our child and leads a process group of its own; the program
// is the reaper's child in that group, its standard streams as the spawn
// asks (pipes straight to us, never through the reaper). When the program
// ends, the reaper sends SIGKILL to every descendant left (and to each group
// such a descendant leads) but what carries the kept mark
// (support/kept_mark.h), reaps them all and exits as the program did:
// its exit code, or its signal. A byte on `control` has it do so at once,
// the program included; the end of `control` (we are gone) does so after
// kGoneGrace, time for the keeper's SIGTERM to be answered first. The
// reaper blocks every signal it can, so a signal to the group reaches the
// program and leaves the reaper at its post.
//
//   auto run = TRY(process::spawn_reaped(options));  // its own group, whatever the options
//   run.reaper.kill_group(SIGTERM);                  // the program and its group
//   process::end_reaped(run.control);                // SIGKILL to all under the reaper
//   const auto status = run.reaper.wait();           // the program's status
#pragma once

#include <sys/types.h>

#include <chrono>

#include "support/fd.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::process {

// How long the reaper waits once we are gone before it ends everything.
inline constexpr std::chrono::milliseconds kGoneGrace{1000};

struct Reaped {
  Child reaper;      // listed with the keeper as its group, like any child
  pid_t program = -1;  // the program's pid: reaped by the reaper, not by us
  Fd control;        // the reaper's order to end everything
};

// Starts the reaper, which starts `options` (argv, cwd, env, streams and
// inherited descriptors as Child::spawn takes them; a controlling terminal
// is refused). Fails with the OS error text, the program's exec failure
// included; nothing is left running then.
Result<Reaped> spawn_reaped(const SpawnOptions& options);

// Has the reaper end everything under it now (nothing when it has gone).
void end_reaped(const Fd& control);

}  // namespace tarvo::process
