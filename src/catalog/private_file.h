// The catalog file, which holds the user's chats, is its owner's alone:
// SQLite would make it 0644 less the umask, and makes the logs it keeps
// beside it (-wal, -shm, -journal) with the database file's own bits.
//
//   TRYV(keep_private(state.database_path));  // before SQLite opens it
#pragma once

#include <filesystem>

#include "support/result.h"

namespace tarvo::catalog {

// Makes the file 0600 when it is missing; closes one of ours that others
// may read to its owner (an older version left it so). A link at the name
// is the user's own arrangement, followed by SQLite as before, its target
// left as it is. No descriptor that could carry a lock is closed on a file
// that is there: closing one would drop the locks every SQLite connection of
// this process holds on it. OS-worded errors.
Status keep_private(const std::filesystem::path& file);

}  // namespace tarvo::catalog
