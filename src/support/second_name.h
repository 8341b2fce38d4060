// A second name for a file kept on the disk, for a step that replaces the
// file and may have to put it back.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace tarvo::fs {

// Syncs a file that a copy or another library wrote, through a descriptor
// of its own (OS-worded errors).
Status sync_file(const std::filesystem::path& path);

// Gives `live` the second name `aside`: a hard link, or, where the file
// system has none, a synced copy with the same mode. With `sync_folder` the
// name is on the disk before it answers (without, the caller's own later
// folder sync puts it there); on a failure `aside` is gone again.
Status keep_second_name(const std::filesystem::path& live, const std::filesystem::path& aside, bool sync_folder = true);

}  // namespace tarvo::fs
