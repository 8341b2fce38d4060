// What the benchmarks share: a scratch folder that lives for the whole run,
// the writers of the trees they time and the baselines' plain reader.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/fd.h"
#include "support/fs.h"

namespace tarvo::bench {

// A new folder under the system's temporary folder, kept after the run (its
// trees are large and costly to make; the name says which program left it).
inline std::filesystem::path scratch_folder(const char* name) {
  auto dir = fs::TempDir::create(fs::system_temp_dir(), name);
  if (!dir) {
    std::fprintf(stderr, "%s: %s\n", name, dir.error().c_str());
    std::abort();
  }
  return dir->release();
}

namespace detail {

inline std::filesystem::path& removed_at_exit() {
  static std::filesystem::path folder;
  return folder;
}

inline void remove_folder() {
  std::error_code ignored;
  if (!removed_at_exit().empty()) std::filesystem::remove_all(removed_at_exit(), ignored);
}

// Folders of `prefix` under `parent` whose lock no run holds any more: left
// by a run that was killed outright.
inline void sweep_stale(const std::filesystem::path& parent, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    if (!std::filesystem::is_directory(entry.symlink_status(ec))) continue;
    Fd lock(::open((entry.path() / ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace detail

// Like scratch_folder, for trees too large to leave behind: the folder goes
// when the program ends, also when SIGINT, SIGTERM or SIGHUP stops it, and
// the next run removes what a killed run left (its lock is then free). One
// per program; call it before the benchmarks start threads, which must
// inherit the blocked signals.
inline std::filesystem::path removed_scratch_folder(const char* name) {
  const std::filesystem::path parent = fs::system_temp_dir();
  detail::sweep_stale(parent, name);
  const std::filesystem::path folder = scratch_folder(name);
  // Locked under another name first, so that a sweep never sees it unlocked.
  const std::filesystem::path fresh = folder / ".lock.new";
  const int lock = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0 || ::rename(fresh.c_str(), (folder / ".lock").c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot lock %s\n", name, folder.c_str());
    std::abort();
  }
  // The lock stays held (the descriptor open) until the process is gone.
  detail::removed_at_exit() = folder;
  std::atexit(detail::remove_folder);
  // The signals wait for one thread that removes the folder in ordinary
  // code, then lets the signal end the program as it would have.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    int sig = 0;
    if (sigwait(&stops, &sig) != 0) return;
    detail::remove_folder();
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(sig);
  }).detach();
  return folder;
}

inline void write(const std::filesystem::path& p, const std::string& body) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << body;
}

// A whole file read with bare system calls, as the baselines read.
inline std::string read_all(const std::filesystem::path& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  ::fstat(fd, &st);
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return out;
}

// `size` letters, different for each seed.
inline std::string content(size_t size, int seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return out;
}

}  // namespace tarvo::bench
