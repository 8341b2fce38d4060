/*
 * Checks how parse_status turns NUL-separated porcelain output of git status into a branch, an
 * upstream, ahead and behind counts and a file list. The table sends each output through
 * parsed_part, which encodes the result with kGitStatusAnswer, so parser and JSON encoding are
 * tested together. A second test feeds arbitrary bytes to the parser alone. The outputs are
 * literals, so no repository is needed.
 */
#include "git_panel/status.h"

#include <gtest/gtest.h>

namespace tarvo::git_panel {
namespace {

using namespace std::string_view_literals;

// The rows use sv literals because records end in NUL bytes: a view made from a plain const char*
// would stop at the first \0 and lose the records after it.
struct Case {
  std::string_view output;
  std::string expected;  // the answer's parsed part, compact
};

// The status answer without the keys that name the repository.
Json parsed_part(std::string_view output) {
  // The repository fields do not come from parse_status, so they get fixed values here and their
  // keys are erased again before the comparison.
  Json written = kGitStatusAnswer.encode({.status = parse_status(output), .is_repository = true, .root = {}});
  written.erase("isRepository");
  written.erase("root");
  return written;
}

// In "R  new.txt\0old.txt\0" the columns are R and blank, the path starts at the fourth character,
// and the next record is consumed as "from" instead of becoming a file. With no next record, as in
// "C  copy.txt\0", "from" is an empty text; entries that are neither renamed nor copied have no
// such key.
TEST(ParseStatus, TableOfPorcelainRecords) {
  // The odd rows pin a tolerant reading. Counts that do not fit or parse (99999999999, x, +-2)
  // become 0, a repeated ahead keeps the last value, 4, and a code such as ! falls to "modified".
  // Columns are characters, not bytes: the lone two-byte é gives index "modified" and worktree
  // null. Empty records are skipped, and "##" without a space is read as a file.
  const Case cases[] = {
      {""sv, R"({"ahead":0,"behind":0,"branch":null,"files":[],"upstream":null})"},
      {"## main...origin/main [ahead 2, behind 1]\0"sv,
       R"({"ahead":2,"behind":1,"branch":"main","files":[],"upstream":"origin/main"})"},
      {"## main...origin/main [gone]\0"sv,
       R"({"ahead":0,"behind":0,"branch":"main","files":[],"upstream":"origin/main"})"},
      {"## main\0"sv, R"({"ahead":0,"behind":0,"branch":"main","files":[],"upstream":null})"},
      {"## main...\0"sv, R"({"ahead":0,"behind":0,"branch":"main","files":[],"upstream":null})"},
      {"## No commits yet on main\0"sv, R"({"ahead":0,"behind":0,"branch":"main","files":[],"upstream":null})"},
      {"## Initial commit on main\0"sv, R"({"ahead":0,"behind":0,"branch":"main","files":[],"upstream":null})"},
      {"## No commits yet on No commits yet on x\0"sv,
       R"({"ahead":0,"behind":0,"branch":"x","files":[],"upstream":null})"},
      {"## HEAD (no branch)\0"sv, R"j({"ahead":0,"behind":0,"branch":"HEAD (no branch)","files":[],"upstream":null})j"},
      {"## f...o/f [behind 3]\0"sv, R"({"ahead":0,"behind":3,"branch":"f","files":[],"upstream":"o/f"})"},
      {"## f...o/f [ahead +7, behind -1]]]\0"sv, R"({"ahead":7,"behind":-1,"branch":"f","files":[],"upstream":"o/f"})"},
      {"## f...o/f [ahead 99999999999, behind x]\0"sv,
       R"({"ahead":0,"behind":0,"branch":"f","files":[],"upstream":"o/f"})"},
      {"## f...o/f [ahead 1, ahead 4, behind +-2]\0"sv,
       R"({"ahead":4,"behind":0,"branch":"f","files":[],"upstream":"o/f"})"},
      {"R  new.txt\0old.txt\0"sv,
       R"({"ahead":0,"behind":0,"branch":null,"files":[{"from":"old.txt","index":"renamed","path":"new.txt","worktree":null}],"upstream":null})"},
      {"C  copy.txt\0"sv,
       R"({"ahead":0,"behind":0,"branch":null,"files":[{"from":"","index":"copied","path":"copy.txt","worktree":null}],"upstream":null})"},
      {" R a\0b\0"sv,
       R"({"ahead":0,"behind":0,"branch":null,"files":[{"from":"b","index":null,"path":"a","worktree":"renamed"}],"upstream":null})"},
      // What git writes after `git add -N` of a moved file: the rename in the
      // work tree's column, its source in the next record.
      {"## main\0 R docs.md\0README.md\0 M other.txt\0"sv,
       R"({"ahead":0,"behind":0,"branch":"main","files":[)"
       R"({"from":"README.md","index":null,"path":"docs.md","worktree":"renamed"},)"
       R"({"index":null,"path":"other.txt","worktree":"modified"}],"upstream":null})"},
      {"MC c\0s\0RR r\0t\0 C\0"sv, R"({"ahead":0,"behind":0,"branch":null,"files":[)"
                                    R"({"from":"s","index":"modified","path":"c","worktree":"copied"},)"
                                    R"({"from":"t","index":"renamed","path":"r","worktree":"renamed"},)"
                                    R"({"from":"","index":null,"path":"","worktree":"copied"}],"upstream":null})"},
      {"?? notes.md\0"sv,
       R"({"ahead":0,"behind":0,"branch":null,"files":[{"index":null,"path":"notes.md","worktree":"untracked"}],"upstream":null})"},
      {"MM a.ts\0UU b.ts\0AA c\0DD d\0T  e\0!! f\0"sv,
       R"({"ahead":0,"behind":0,"branch":null,"files":[)"
       R"({"index":"modified","path":"a.ts","worktree":"modified"},)"
       R"({"index":"conflict","path":"b.ts","worktree":"conflict"},)"
       R"({"index":"added","path":"c","worktree":"added"},)"
       R"({"index":"deleted","path":"d","worktree":"deleted"},)"
       R"({"index":"modified","path":"e","worktree":null},)"
       R"({"index":"modified","path":"f","worktree":"modified"}],"upstream":null})"},
      {"?? a b/\"q\" caf\xc3\xa9.txt\0"sv,
       R"({"ahead":0,"behind":0,"branch":null,"files":[{"index":null,"path":"a b/\"q\" café.txt","worktree":"untracked"}],"upstream":null})"},
      {"M\0\0\0MM\0MM \0"sv, R"({"ahead":0,"behind":0,"branch":null,"files":[)"
                             R"({"index":"modified","path":"","worktree":null},)"
                             R"({"index":"modified","path":"","worktree":"modified"},)"
                             R"({"index":"modified","path":"","worktree":"modified"}],"upstream":null})"},
      {"M  \xc3\xa9x\0\xc3\xa9\0"sv, R"({"ahead":0,"behind":0,"branch":null,"files":[)"
                                     R"({"index":"modified","path":"\u00e9x","worktree":null},)"
                                     R"({"index":"modified","path":"","worktree":null}],"upstream":null})"},
      {"?? a\0## late...up\0"sv,
       R"({"ahead":0,"behind":0,"branch":"late","files":[{"index":null,"path":"a","worktree":"untracked"}],"upstream":"up"})"},
      {"##\0"sv,
       R"({"ahead":0,"behind":0,"branch":null,"files":[{"index":"modified","path":"","worktree":"modified"}],"upstream":null})"},
  };
  for (const auto& c : cases) {
    const Json written = parsed_part(c.output);
    // Sorting both sides limits this check to the values; the streamed output tells which row
    // failed.
    EXPECT_EQ(json::sorted(written).dump(), json::sorted(Json::parse(c.expected)).dump()) << std::string(c.output);
    // The unsorted dump must already equal the sorted one, so an encoder that writes its keys in
    // another order fails here even when the values are right.
    EXPECT_EQ(json::dump_compact(written), json::dump_sorted(written));
  }
}

TEST(ParseStatus, AnyBytesAreRead) {
  std::string bytes;
  // 7919 is odd, so the products modulo 256 pass through all 256 byte values once per 256 steps:
  // 0, 239, 222 and so on. 4096 steps make 16 such rounds, each with one NUL to split records.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) % 256);
  const GitStatus s = parse_status(bytes);
  EXPECT_FALSE(s.files.empty());
}

}  // namespace
}  // namespace tarvo::git_panel
