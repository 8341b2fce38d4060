// Starting a program that the caller does not wait for (a desktop opener, a
// terminal emulator): the child inherits this process's standard streams
// unless the options say otherwise, and a small detached thread reaps it
// whenever it ends, so it never lingers as a zombie and is never killed by
// us.
//
//   SpawnOptions opener;
//   opener.argv = {"xdg-open", folder.string()};
//   TRYV(start_detached(opener));   // the OS error text when it cannot start
#pragma once

#include "support/process.h"
#include "support/result.h"

namespace tarvo::process {

// Spawns the child with `options` as given and returns as soon as it has
// started; fails with the OS error text ("No such file or directory (os
// error 2)") when it cannot be started.
Status start_detached(const SpawnOptions& options);

}  // namespace tarvo::process
