// A stand-in for a full disk: while a FileSizeLimit lives, writes that would
// take a file of this process beyond `bytes` fail (EFBIG, where a full disk
// gives ENOSPC), with no root and no small file system. The limit is the
// whole process's, so only one test at a time may hold it.
//
//   { const FileSizeLimit full(64 * 1024); EXPECT_FALSE(save(...)); }
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace tarvo::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    const rlimit limited{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_{};
};

}  // namespace tarvo::testing
