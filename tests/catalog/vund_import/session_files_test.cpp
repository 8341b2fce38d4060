/*
 * Checks how session files are found. vund_session_roots builds an ordered list of folders from
 * the home folder, environment variables and extra paths; collect_vund_session_files walks such
 * roots and returns the files with a count of what it could not read. The other tests cover the
 * helpers for normalized paths, subagent folders, environment values and extensions. Real files,
 * folders and links are created, since their kinds decide the results.
 */
#include "catalog/vund_import/session_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/vund_import/paths.h"
#include "session_fixtures.h"

namespace tarvo::catalog::vund_import {
namespace {

using testing::SessionEnvTest;
using testing::write_lines;

using SessionFilesTest = SessionEnvTest;

// Makes paths relative to base, so that expected lists need not spell out the test folder.
std::vector<std::string> names(const std::vector<stdfs::path>& paths, const stdfs::path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).string());
  return out;
}

TEST_F(SessionFilesTest, DefaultRootIsBelowHome) {
  EXPECT_EQ(vund_session_roots(home(), {}), std::vector<stdfs::path>{sessions()});
  // A value of nothing but whitespace counts as unset and leaves the default root in place.
  set_env("ZEVO_CONFIG_DIR", " \t ");
  EXPECT_EQ(vund_session_roots(home(), {}), std::vector<stdfs::path>{sessions()});
  // Other values are trimmed, and a relative one is taken below home, so " cfg " gives
  // home/cfg/agent/sessions.
  set_env("ZEVO_CONFIG_DIR", " cfg ");
  EXPECT_EQ(vund_session_roots(home(), {}), std::vector<stdfs::path>{home() / "cfg" / "agent" / "sessions"});
}

TEST_F(SessionFilesTest, RootsInOrderWithoutRepeats) {
  stdfs::create_directories(home() / ".vund" / "agent" / "sessions");
  stdfs::create_directories(root() / "extra");
  stdfs::create_directory_symlink(root() / "extra", root() / "extra-link");
  stdfs::create_directories(home() / ".vund" / "profiles" / "work");
  stdfs::create_directories(root() / "elsewhere");
  stdfs::create_directory_symlink(root() / "elsewhere", home() / ".vund" / "profiles" / "linked");
  set_env("ZEVO_CODING_AGENT_DIR", (home() / ".vund" / "agent").string() + "/");  // the same folder again
  set_env("ZEVO_CODING_AGENT_SESSION_DIR", "own/sessions");                        // below home

  // Only the first of these four adds a root: the relative path is ignored, the link leads to the
  // same folder as the first, and the last is another spelling of the default root.
  const std::vector<std::string> extra = {(root() / "extra").string(), "relative/ignored",
                                          (root() / "extra-link").string(), sessions().string() + "//./"};
  // Extra paths come after the roots from home and the environment, and profiles come last. The
  // profile that is a link gives no root. A root need not exist to be listed: own/sessions is not
  // created here.
  const std::vector<stdfs::path> want = {sessions(), home() / "own" / "sessions", root() / "extra",
                                         home() / ".vund" / "profiles" / "work" / "agent" / "sessions"};
  EXPECT_EQ(vund_session_roots(home(), extra), want);
}

TEST_F(SessionFilesTest, DiscoveryWalksDepthFirstAndSkipsSubagentFolders) {
  const auto s = sessions();
  write_lines(s / "a.jsonl", {"{}"});
  write_lines(s / "a" / "sub.jsonl", {"{}"});        // subagent folder of a.jsonl
  write_lines(s / "B.JSONL", {"{}"});                // upper case: a session file
  write_lines(s / "B" / "walked.jsonl", {"{}"});     // the sibling test wants ".jsonl" exactly
  write_lines(s / "deep" / "x" / "y.JsonL", {"{}"});
  write_lines(s / ".jsonl", {"{}"});                 // no extension
  write_lines(s / "note.txt", {"{}"});
  // A link is not listed, even when it leads to a session file, so a.jsonl appears once.
  stdfs::create_symlink(s / "a.jsonl", s / "link.jsonl");

  auto found = collect_vund_session_files(home(), {});
  EXPECT_EQ(found.unreadable, 0u);
  auto got = names(found.files, s);
  std::sort(got.begin(), got.end());  // listing order is the file system's
  const std::vector<std::string> want = {"B.JSONL", "B/walked.jsonl", "a.jsonl", "deep/x/y.JsonL"};
  EXPECT_EQ(got, want);
}

TEST_F(SessionFilesTest, FileReachableFromTwoRootsIsListedOnce) {
  write_lines(sessions() / "sub" / "one.jsonl", {"{}"});
  write_lines(root() / "other" / "two.jsonl", {"{}"});
  // The folder sub lies below the default root, whose walk already finds one.jsonl, so the second
  // root adds nothing. Files keep the order of their roots, and with one file in each no sort is
  // needed.
  auto found = collect_vund_session_files(home(), {(sessions() / "sub").string(), (root() / "other").string()});
  const std::vector<stdfs::path> want = {sessions() / "sub" / "one.jsonl", root() / "other" / "two.jsonl"};
  EXPECT_EQ(found.files, want);
}

TEST_F(SessionFilesTest, UnreadableRootsCount) {
  write_lines(root() / "plain-file", {"x"});
  auto found = collect_vund_session_files(home(), {(root() / "plain-file").string(), (root() / "missing").string()});
  EXPECT_TRUE(found.files.empty());
  EXPECT_EQ(found.unreadable, 1u);  // the file where a folder should be; the missing root counts nothing
}

TEST_F(SessionFilesTest, SubagentFolder) {
  write_lines(root() / "s" / "x.jsonl", {"{}"});
  stdfs::create_directories(root() / "s" / "x");
  stdfs::create_directories(root() / "s" / "y");
  write_lines(root() / "t" / "real.jsonl", {"{}"});
  // Here a link does count: y.jsonl only points at a real file, yet it makes y a subagent folder,
  // although the walk does not list such a link.
  stdfs::create_symlink(root() / "t" / "real.jsonl", root() / "s" / "y.jsonl");
  stdfs::create_directories(root() / "s" / "z");
  stdfs::create_directories(root() / "s" / "z.jsonl");
  EXPECT_TRUE(is_subagent_folder(root() / "s" / "x"));
  EXPECT_TRUE(is_subagent_folder(root() / "s" / "y"));   // links followed
  EXPECT_FALSE(is_subagent_folder(root() / "s" / "z"));  // a folder, not a file
  EXPECT_FALSE(is_subagent_folder(root() / "s"));
}

TEST_F(SessionFilesTest, NormalizedPath) {
  stdfs::create_directories(root() / "real" / "dir");
  stdfs::create_directory_symlink(root() / "real", root() / "via");
  // For a path that exists the links are resolved, so two ways to the same folder give equal text.
  EXPECT_EQ(normalized_path(root() / "via" / "dir"), (root() / "real" / "dir").string());
  EXPECT_EQ(normalized_path(root() / "real" / "." / "dir" / ".." / "dir/"), (root() / "real" / "dir").string());
  // Dropping trailing slashes turns the root folder into an empty string, which is not the same as
  // nullopt.
  EXPECT_EQ(normalized_path("/"), "");
  // A path that does not exist is still normalized, from its text: trailing slashes go and a
  // backslash becomes a slash. A relative one gives nullopt.
  EXPECT_EQ(normalized_path("/no/such/place//"), "/no/such/place");
  EXPECT_EQ(normalized_path("/no/such\\place"), "/no/such/place");
  EXPECT_EQ(normalized_path("no/such/relative"), std::nullopt);
  // The system reads a path only up to a NUL: a session's folder holding one
  // names no folder, rather than the one before the NUL.
  EXPECT_EQ(normalized_path(std::string("/no/such\0place", 14)), std::nullopt);
  // The folder real exists, so a cut at the NUL would name a real but wrong folder. The explicit
  // length keeps the NUL in the string: 11 is the NUL and the ten characters after it.
  EXPECT_EQ(normalized_path((root() / "real").string() + std::string("\0/elsewhere", 11)), std::nullopt);
  // A byte that is not UTF-8 becomes U+FFFD, so this result no longer spells the name as the disk
  // would have it.
  EXPECT_EQ(normalized_path("/no/\xff"), "/no/\uFFFD");
}

TEST(NonblankEnvPath, Table) {
  EXPECT_EQ(nonblank_env_path(std::nullopt), std::nullopt);
  EXPECT_EQ(nonblank_env_path(std::string()), std::nullopt);
  // A no-break space counts as blank too, not just ASCII whitespace.
  EXPECT_EQ(nonblank_env_path(std::string(" \u00a0\t")), std::nullopt);
  EXPECT_EQ(nonblank_env_path(std::string("  /x ")), stdfs::path("/x"));
  // A value that is not valid UTF-8 is kept as it is, spaces included, unlike the trimmed one
  // above.
  EXPECT_EQ(nonblank_env_path(std::string(" \xff ")), stdfs::path(" \xff "));
}

TEST(FileExtension, Table) {
  EXPECT_TRUE(has_session_extension("a.jsonl"));
  EXPECT_TRUE(has_session_extension("a.b.JSONL"));
  // A dot that opens the name starts no extension, so ".jsonl" is all name, while in "..jsonl" the
  // second dot has a character before it and does start one.
  EXPECT_FALSE(has_session_extension(".jsonl"));
  EXPECT_TRUE(has_session_extension("..jsonl"));
  EXPECT_FALSE(has_session_extension("a.json"));
  EXPECT_FALSE(has_session_extension("jsonl"));
  EXPECT_EQ(file_extension("a."), "");
}

}  // namespace
}  // namespace tarvo::catalog::vund_import
