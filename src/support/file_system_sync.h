// One barrier for many files: syncfs on the file system that holds a folder,
// for an operation that writes many files without syncing each (its own, or
// another program's such as git, told not to sync). Everything written on
// that file system before the call is on the disk when it answers success.
//
//   if (fs::file_system_sync_reports_errors()) { barrier = open_at(...); ... write unsynced ...; TRYV(barrier.sync()); }
//
// syncfs only answers the writeback errors of the files it flushes since
// Linux 5.8; before that it answers 0 whatever was lost, so callers there
// keep syncing file by file.
#pragma once

#include <utility>

#include "support/fd.h"
#include "support/result.h"

namespace tarvo::fs {

// Whether the running kernel's syncfs reports a failed writeback (5.8 and
// later). Read once.
bool file_system_sync_reports_errors();

// One barrier for many writes on one file system, taken up
// before the first of them: the file system's count of failed write-backs
// is read when it is opened, so that sync() also answers a write-back that
// failed before it was called (one started early, or the kernel's own).
// For kernels whose syncfs reports errors (file_system_sync_reports_errors).
//
//   auto barrier = TRY(fs::FileSystemBarrier::open_at(folder_fd));
//   ... write many files, unsynced ...
//   TRYV(barrier.sync());  // then rename them into place, then sync the folders
class FileSystemBarrier {
 public:
  // On the file system of the folder open as `folder_fd` (O_PATH will do).
  static Result<FileSystemBarrier> open_at(int folder_fd);

  // Everything written on that file system so far on the disk, and no
  // write-back failed since open_at. Not tried twice: a second syncfs would
  // not answer the error that the first one did.
  Status sync() const;

 private:
  explicit FileSystemBarrier(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace tarvo::fs
