// Raw system calls for a forked process of ours (the keeper, a reaper) that
// may neither allocate nor take a lock another thread held at the fork:
// /proc read, descriptors closed. Each such process has one thread, so the
// scratch is static.
//
//   raw::each_entry([&](long proc, const char* name) {
//     raw::Stat stat;
//     if (raw::read_stat(proc, name, stat) && stat.parent == self) ...
//   });
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace tarvo::process::raw {

// The file `file` of process `name` in `proc` (the descriptor of /proc),
// cut at the scratch's size and NUL-terminated in text(); its length, or
// -1 when it cannot be read (the process has gone meanwhile).
long read_text(long proc, const char* name, const char* file);
const char* text();

// Blanks, then a decimal number (a '-' before it allowed); nullptr when
// none is there.
const char* read_number(const char* at, long& value);

// Fields 4 to 6 and 22 of a live process's stat (after the name in
// parentheses, which may hold anything); false for a zombie, which nothing
// can end but its reaper, and for a process gone meanwhile.
struct Stat {
  long parent = 0;
  long group = 0;
  long session = 0;
  long start = 0;  // clock ticks after boot: a pid reused since starts later
};
bool read_stat(long proc, const char* name, Stat& stat);

// Whether the environment of process `name` (as it was at its exec) holds
// `entry` ("NAME=value") whole, read to its end; false when it cannot be
// read (gone, or not ours to read).
bool environ_holds(long proc, const char* name, const char* entry);

// The scratch each_entry reads the folder's entries into.
char* entries();
inline constexpr size_t kEntriesSize = 16 * 1024;

// Calls visit(proc, name) for each entry of /proc (`proc` is the folder's
// descriptor); nothing when /proc cannot be read.
template <class Visit>
void each_entry(Visit visit) {
  const long proc = syscall(SYS_openat, AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  char* const buffer = entries();
  for (;;) {
    const long n = syscall(SYS_getdents64, proc, buffer, kEntriesSize);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      visit(proc, entry->d_name);
    }
  }
  syscall(SYS_close, proc);
}

// Closes the descriptors from `first` to `last`.
void close_range(long first, long last);

}  // namespace tarvo::process::raw
