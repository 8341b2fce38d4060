// Tests of code that must refuse a FIFO (or anything else that would block
// an open or a read) instead of waiting on it, without hanging when the code
// under test does wait after all.
//
//   const stdfs::path fifo = testing::make_fifo(project_dir() / "package.json");
//   const auto answer = testing::without_waiting_on(fifo, [&] { return call("quality_get_config", request); });
//   EXPECT_EQ(answer.error(), "Invalid argument (os error 22)");
//
// `call` runs on a thread of its own. When it has not returned within the
// patience, the test fails and the FIFO's other ends are opened and closed
// again until it returns: an open waiting for a writer goes on and its read
// meets the end of the file, an open waiting for a reader goes on and its
// bytes are drained. The test then ends with the answer the code gave.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

namespace tarvo::testing {

// A FIFO that nothing writes to or reads from, at `path` (whose folder is
// created); the path.
inline std::filesystem::path make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// A symbolic link at `path` to `target` (whose folder is created); the path.
inline std::filesystem::path make_link(const std::filesystem::path& path, const std::filesystem::path& target) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  std::filesystem::create_symlink(target, path);
  return path;
}

template <class F>
auto without_waiting_on(const std::filesystem::path& fifo, F&& call,
                        std::chrono::milliseconds patience = std::chrono::seconds(30)) {
  auto done = std::async(std::launch::async, std::forward<F>(call));
  if (done.wait_for(patience) != std::future_status::ready) {
    ADD_FAILURE() << "the call waited on the FIFO " << fifo;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char drain[4096];
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) ::close(writer);
      if (reader >= 0) {
        while (::read(reader, drain, sizeof drain) > 0) {
        }
      }
    }
    if (reader >= 0) ::close(reader);
  }
  return done.get();
}

}  // namespace tarvo::testing
