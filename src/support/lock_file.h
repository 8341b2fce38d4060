// A lock file taken without waiting: one operation of a kind at a time
// among Tarvo's processes (two windows, tarvo-invoke), let go by the kernel
// when its holder dies.
//
//   Fd held = TRY(fs::try_lock_file(folder / "rtk.lock"));
//   if (!held) return fail(kAlreadyRunning);  // another process holds it
#pragma once

#include <filesystem>

#include "support/fd.h"
#include "support/result.h"

namespace tarvo::fs {

// Opens the lock file `path` (made 0600 where missing; a link there is not
// followed) and takes its exclusive flock without waiting: the held
// descriptor, close-on-exec so that a child left running never keeps it,
// or an empty one while another process holds the lock.
Result<Fd> try_lock_file(const std::filesystem::path& path);

}  // namespace tarvo::fs
