// Reading git's machine status: `git status --porcelain=v1 -z`, with or
// without the `-b` branch header, into branch, tracking counts and one entry
// per file.
//
// parse_status is pure: it reads nothing, runs nothing, keeps no state, never
// fails and accepts any input (records it does not recognise become ordinary file
// entries read as "modified"), so it can be fed arbitrary bytes:
//
//   GitStatus s = parse_status("## main...origin/main [ahead 2]\0?? notes.md\0"sv);
//   // s.branch == "main", s.upstream == "origin/main", s.ahead == 2
//   // s.files[0] == {path "notes.md", index null, worktree "untracked"}
//   Json j = status_json(s);   // keys sorted: ahead, behind, branch, files, upstream
//
// Records are the NUL-separated pieces (empty ones dropped). A record that
// starts with "## " is a branch header wherever it stands; any other is a
// file record "XY path", and after an X of R or C the next record is the
// source path. The input is expected to be UTF-8 already (the caller
// replaces invalid sequences); a path cut inside a character reads as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"

namespace tarvo::git_panel {

struct StatusEntry {
  std::string path;
  std::optional<std::string_view> index;     // reading of the staged side
  std::optional<std::string_view> worktree;  // reading of the working-tree side
  std::optional<std::string> from;           // source of a rename or copy
};

struct GitStatus {
  std::optional<std::string> branch;
  std::optional<std::string> upstream;
  int32_t ahead = 0;
  int32_t behind = 0;
  std::vector<StatusEntry> files;
};

GitStatus parse_status(std::string_view output);

// The readings of one status character: {index, worktree}. A space reads
// null on both sides; '?' is null / "untracked"; A, C, D, R and U read
// "added", "copied", "deleted", "renamed", "conflict"; anything else
// "modified".
std::pair<std::optional<std::string_view>, std::optional<std::string_view>> status_readings(char32_t c);

// One entry as {from?, index, path, worktree} (keys sorted; `from` only for
// renames and copies).
Json entry_json(const StatusEntry& entry);
// {ahead, behind, branch, files, upstream} with keys sorted.
Json status_json(const GitStatus& status);

}  // namespace tarvo::git_panel
