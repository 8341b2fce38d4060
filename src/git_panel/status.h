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
//   Json j = kGitStatusAnswer.encode({.status = s, .is_repository = true, .root = "/work/app"});
//
// Records are the NUL-separated pieces (empty ones dropped). A record that
// starts with "## " is a branch header wherever it stands; any other is a
// file record "XY path", and after an X or a Y of R or C the next record is
// the source path. The input is expected to be UTF-8 already (the caller
// replaces invalid sequences); a path cut inside a character reads as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/record.h"
#include "support/json.h"

namespace tarvo::git_panel {

struct StatusEntry {
  std::string path;
  std::optional<std::string_view> index;     // reading of the staged side
  std::optional<std::string_view> worktree;  // reading of the working-tree side
  std::optional<std::string> from;           // source of a rename or copy (either side)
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

// A reading as the answer writes it.
inline std::string_view reading_text(std::string_view reading) { return reading; }

// One entry as {from?, index, path, worktree} (`from` only for renames and
// copies). Answers have their keys in ascending byte order.
inline constexpr auto kStatusEntry =
    record<StatusEntry>("GitStatusEntry", omissible("from", &StatusEntry::from),
                        field("index", &StatusEntry::index, reading_text), field("path", &StatusEntry::path),
                        field("worktree", &StatusEntry::worktree, reading_text));

// The status action's answer: the parsed status of the repository at
// `root`, or of none (`is_repository` false, everything else empty).
struct GitStatusAnswer {
  GitStatus status{};
  bool is_repository = false;
  std::optional<std::string> root{};
};

inline constexpr auto kGitStatusAnswer = record<GitStatusAnswer>(
    "GitStatus", field("ahead", via(&GitStatusAnswer::status, &GitStatus::ahead)),
    field("behind", via(&GitStatusAnswer::status, &GitStatus::behind)),
    field("branch", via(&GitStatusAnswer::status, &GitStatus::branch)),
    field("files", via(&GitStatusAnswer::status, &GitStatus::files), kStatusEntry),
    field("isRepository", &GitStatusAnswer::is_repository), field("root", &GitStatusAnswer::root),
    field("upstream", via(&GitStatusAnswer::status, &GitStatus::upstream)));

}  // namespace tarvo::git_panel
