/*
 * Reads process details from /proc and closes descriptors through bare syscall() calls and fixed
 * buffers. read_stat loads a stat file into text_scratch with read_text and walks it with
 * read_number, so each such read overwrites what text() showed before. environ_holds streams
 * through a stack buffer of its own and leaves text_scratch alone.
 */
#include "support/raw_proc.h"

#include <sys/resource.h>

#include <cerrno>

namespace tarvo::process::raw {

namespace {

// Separate from text_scratch because an each_entry visitor may call read_stat while the entries
// are still being walked.
char entry_scratch[kEntriesSize];
char text_scratch[4096];

}  // namespace

char* entries() { return entry_scratch; }
const char* text() { return text_scratch; }

long read_text(long proc, const char* name, const char* file) {
  char path[64];
  size_t n = 0;
  for (const char* c = name; *c && n < 32; ++c) path[n++] = *c;
  path[n++] = '/';
  for (const char* c = file; *c && n < sizeof path - 1; ++c) path[n++] = *c;
  path[n] = '\0';
  const long fd = syscall(SYS_openat, proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long held = 0;
  while (held < static_cast<long>(sizeof text_scratch) - 1) {
    const long got =
        syscall(SYS_read, fd, text_scratch + held, sizeof text_scratch - 1 - static_cast<size_t>(held));
    if (got < 0 && errno == EINTR) continue;
    // An error here ends the read as end of file does, so the caller gets what was held so far,
    // possibly 0 bytes.
    if (got <= 0) break;
    held += got;
  }
  syscall(SYS_close, fd);
  text_scratch[held] = '\0';
  return held;
}

// Returns the position just past the last digit, so calls chain: " -1 34" gives -1 and leaves "
// 34". `value` is untouched when nullptr is returned.
const char* read_number(const char* at, long& value) {
  while (*at == ' ') ++at;
  const bool negative = *at == '-';
  if (negative) ++at;
  if (*at < '0' || *at > '9') return nullptr;
  long read = 0;
  for (; *at >= '0' && *at <= '9'; ++at) read = read * 10 + (*at - '0');
  value = negative ? -read : read;
  return at;
}

bool read_stat(long proc, const char* name, Stat& stat) {
  const long n = read_text(proc, name, "stat");
  const char* close = nullptr;
  // The last ')' ends the name, which may hold some itself: in "7 (a) b) S 1" the state is S. A
  // failed read (n = -1) skips the loop and leaves `close` null.
  for (long i = 0; i < n; ++i) {
    if (text_scratch[i] == ')') close = text_scratch + i;
  }
  if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[2] == 'Z') return false;
  const char* at = read_number(close + 3, stat.parent);
  if (at != nullptr) at = read_number(at, stat.group);
  if (at != nullptr) at = read_number(at, stat.session);
  long skipped = 0;
  // Fields 7 to 21 are parsed only to step over them, which leaves `at` before field 22.
  for (int field = 7; field < 22 && at != nullptr; ++field) at = read_number(at, skipped);
  return at != nullptr && read_number(at, stat.start) != nullptr;
}

bool environ_holds(long proc, const char* name, const char* entry) {
  char path[48];
  size_t n = 0;
  for (const char* c = name; *c && n < 32; ++c) path[n++] = *c;
  for (const char* c = "/environ"; *c; ++c) path[n++] = *c;
  path[n] = '\0';
  const long fd = syscall(SYS_openat, proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // How much of `entry` the current variable has matched so far; -1 once
  // it differs, up to its NUL.
  long matched = 0;
  bool held = false;
  char chunk[1024];
  for (;;) {
    const long got = syscall(SYS_read, fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (long i = 0; i < got && !held; ++i) {
      if (chunk[i] == '\0') {
        // `entry` must be used up exactly where the variable ends: against "A=12", "A=1" has
        // already dropped to -1 at the '2'. `matched` outlives each chunk, so a variable split
        // across two reads still matches.
        held = matched >= 0 && entry[matched] == '\0';
        matched = 0;
      } else {
        matched = matched >= 0 && entry[matched] == chunk[i] ? matched + 1 : -1;
      }
    }
    if (held) break;
  }
  syscall(SYS_close, fd);
  // The last variable may end without a NUL, so it is judged here.
  return held || (matched >= 0 && entry[matched] == '\0');
}

void close_range(long first, long last) {
  // An empty range must stop here: for (0, -1) the cast below would turn -1 into the highest
  // descriptor number and close everything.
  if (first > last) return;
  if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) == 0) return;
  // Kernels before 5.9: one by one, up to the descriptor limit.
  rlimit limit{};
  const long most = syscall(SYS_getrlimit, RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(limit.rlim_cur) : 1024;
  for (long fd = first; fd <= last && fd < most && fd < (1 << 20); ++fd) syscall(SYS_close, fd);
}

}  // namespace tarvo::process::raw
