// Which pages the commits since a known point wrote, read from the
// catalog's write-ahead log ("<file>-wal"). Every commit in that mode
// appends the pages it changed to the log, each frame salted with the log's
// current salts and chained to the one before by a running checksum; the
// log starts over (new salts) only after a checkpoint has copied it all. So
// from a position taken at some commit, the frames after it with the same
// salts and an unbroken chain are exactly the pages written since, and a
// log started over means that cannot be known.
//
//   auto now = TRY(read_wal_commits(wal_path, last));
//   if (now.continued) for (uint32_t page : now.pages) ...;
//   last = now.end;
//
// Only sound while nobody can be committing: hold the write lock (BEGIN
// IMMEDIATE on a connection to the catalog) around the reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/result.h"

namespace tarvo::catalog {

// A point in the log: just after its last commit when it was read.
struct WalPosition {
  bool has_header = false;  // an empty log has none yet
  uint32_t salt1 = 0;
  uint32_t salt2 = 0;
  uint64_t frames = 0;  // frames up to and including that commit
  uint32_t sum0 = 0;    // the running checksum after them
  uint32_t sum1 = 0;
};

struct WalCommits {
  WalPosition end;
  // The pages the commits after `from` wrote (repeats possible).
  std::vector<uint32_t> pages;
  // Whether the log still continues from `from`: false when it started
  // over (or began) since, or when there was no `from`; `pages` is then
  // incomplete.
  bool continued = false;
};

// Reads the log at `wal` from `from` (the whole log when none, or when it
// started over). A missing log reads as an empty one. Fails when the file
// cannot be read or is not a log.
Result<WalCommits> read_wal_commits(const std::filesystem::path& wal, const std::optional<WalPosition>& from);

}  // namespace tarvo::catalog
