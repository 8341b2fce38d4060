// Starting a program that the caller does not wait for (a desktop opener, a
// terminal emulator): the child inherits this process's standard streams
// unless the options say otherwise, leads a process group of its own (a
// signal meant for ours does not reach it), and a detached thread reaps it
// whenever it ends, so it never lingers as a zombie and is never killed by
// us: it is the user's program, which ends when the user closes it, also
// after this process has ended.
//
//   SpawnOptions opener;
//   opener.argv = {"xdg-open", folder.string()};
//   TRYV(background::start_detached(opener));   // the OS error text when it cannot start
#pragma once

#include "support/process.h"
#include "support/result.h"

namespace tarvo::background {

// Spawns the child with `options` as given and returns as soon as it has
// started; fails with the OS error text ("No such file or directory (os
// error 2)") when it cannot be started, or when no thread can wait for it
// (the child is then killed and reaped at once).
Status start_detached(const process::SpawnOptions& options);

}  // namespace tarvo::background
