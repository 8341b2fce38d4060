// Who holds a lock that outlives a crash (a lock folder or file on disk):
// the holder's pid and the kernel's start time of that process. A record
// whose process is gone, or whose pid now names another process (its start
// time differs), belongs to no one, so the lock may be taken over.
//
//   TRYV(fs::write_atomic(folder / "owner", own_stamp().text()));
//   if (auto s = OwnerStamp::parse(text); s && !s->alive()) take_over();
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

struct OwnerStamp {
  pid_t pid = 0;
  uint64_t start_ticks = 0;  // field 22 of /proc/<pid>/stat: clock ticks after boot

  // "<pid> <start ticks>\n".
  std::string text() const;
  // The text above; nullopt for anything else (a record cut short).
  static std::optional<OwnerStamp> parse(std::string_view text);
  // True while a process with this pid and start time runs.
  bool alive() const;
};

// The calling process's own stamp.
OwnerStamp own_stamp();
// The start time of `pid`, nullopt when no such process exists.
std::optional<uint64_t> process_start_ticks(pid_t pid);

}  // namespace tarvo
