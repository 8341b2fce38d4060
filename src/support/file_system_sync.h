// One barrier for many files: syncfs on the file system that holds a folder,
// for an operation whose writes come from another program (git) that can be
// told not to sync each file it writes. Everything written on that file
// system before the call is on the disk when it answers 0.
//
//   if (fs::file_system_sync_reports_errors()) { ... write unsynced ...; TRYV(fs::sync_file_system(folder)); }
//
// syncfs only answers the writeback errors of the files it flushes since
// Linux 5.8; before that it answers 0 whatever was lost, so callers there
// keep syncing file by file.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace tarvo::fs {

// Whether the running kernel's syncfs reports a failed writeback (5.8 and
// later). Read once.
bool file_system_sync_reports_errors();

// syncfs on the file system of `folder` (OS-worded errors). A failure is
// tried once more, as a folder sync is: an error the device reports once
// need not fail an operation that is otherwise done.
Status sync_file_system(const std::filesystem::path& folder);

}  // namespace tarvo::fs
