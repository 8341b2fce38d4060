// The kernel lock by which a writer's temporary file says that its write
// still goes on. A later write that clears away the temporaries of earlier
// ones (fs::remove_leftovers_at) removes only one it can lock itself: a
// write that is merely slow (a large file, a stalled disk, a stopped
// process) keeps its temporary however old it looks, and one that was
// killed let go of it with its descriptors.
//
//   Fd fd(::openat(dir_fd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
//   auto held = fs::hold_temporary(fd.get());  // kept until renamed or removed
//   ...
//   if (const Fd unheld = fs::lock_unheld_at(dir_fd, name, seen)) ::unlinkat(dir_fd, name, 0);
#pragma once

#include <sys/stat.h>

#include <expected>

#include "support/fd.h"

namespace tarvo::fs {

// Locks the temporary just created as `fd` and gives back a second
// descriptor of it that keeps the lock until it is closed: the writer
// closes `fd` once the text is in (a write error may show only there) and
// this one once the temporary is renamed or removed. The errno where
// another holds the new file already; on a file system that knows no such
// lock the write goes on unlocked (its cleaners cannot lock there either,
// and leave the file).
std::expected<Fd, int> hold_temporary(int fd);

// The regular file `name` of the folder open as `dir_fd`, still the one
// `seen` (as fstatat saw it, links not followed) and held by no writer,
// open and locked without waiting: keep it until it is removed. An empty
// Fd where it is something else now, cannot be opened, or is held.
Fd lock_unheld_at(int dir_fd, const char* name, const struct stat& seen);

}  // namespace tarvo::fs
