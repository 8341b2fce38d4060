// Tests of an operation that must wait for a kernel lock (flock) that
// another process holds: whether something is waiting for the lock on a
// file or folder, as the kernel's table of locks shows it (a waiter's line
// begins its description with "->" and names the inode).
//
//   Fd other(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
//   ::flock(other.get(), LOCK_EX);
//   std::thread next([&] { answer = call(...); });
//   EXPECT_TRUE(testing::lock_waited_for(folder));
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tarvo::testing {

// True once a waiter for a lock on `path` shows, false when none has after
// `patience`.
inline bool lock_waited_for(const std::filesystem::path& path,
                            std::chrono::seconds patience = std::chrono::seconds(30)) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    // The table has no event to wait on: it is read again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace tarvo::testing
