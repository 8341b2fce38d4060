// Work run in a child process, where a test may change what the whole
// process sees (its mounts, its capabilities) without touching the runner
// or the other tests. The child answers with a text.
//
//   const std::string answer = testing::with_own_mounts([&]() -> std::string {
//     if (::mount(from, to, nullptr, MS_BIND, nullptr) != 0) return "skip: cannot mount";
//     return act();
//   });
//   if (answer.starts_with("skip: ")) GTEST_SKIP() << answer.substr(6);
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "support/fd.h"

namespace tarvo::testing {

// Puts this process in a mount namespace of its own (in a user namespace
// of its own too, where only that lets an unprivileged user mount): the
// mounts it makes are seen by nobody else and go with it. Empty, or why not.
inline std::string enter_own_mounts() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("no mount namespace for this user: ") + std::strerror(errno);
    }
    const auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
    put("/proc/self/setgroups", "deny");
    put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  }
  return {};
}

// Runs `work` in a child process; its answer.
inline std::string in_child(const std::function<std::string()>& work) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    const std::string answer = work();
    (void)!::write(ends[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  const Fd from_child(ends[0]);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::read(from_child.get(), buf, sizeof buf)) != 0;) {
    if (n > 0) answer.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return answer;
}

// Runs `work` in a child of its own mounts; its answer, or "skip: " and why.
inline std::string with_own_mounts(const std::function<std::string()>& work) {
  return in_child([&]() -> std::string {
    const std::string why = enter_own_mounts();
    return why.empty() ? work() : "skip: " + why;
  });
}

}  // namespace tarvo::testing
