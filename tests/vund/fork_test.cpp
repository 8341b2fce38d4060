/*
 * Exercises two session-file functions against real files. prepare_fork_source takes a path and an
 * entry id and writes the lines up to that entry to a new file in tmp(). The success cases
 * therefore check its place, name, bytes and mode, and the failure cases check the error text and
 * that tmp() stays empty. session_file_key turns path text into a resolved path, so that different
 * spellings of one session file compare equal.
 */
#include "vund/session/fork.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vund_env.h"

namespace tarvo::vund::session {
namespace {

namespace stdfs = std::filesystem;
using testing::fixture_bin;
using testing::VundTest;

class ForkTest : public VundTest {
 protected:
  stdfs::path source(const std::string& content) {
    write_file(root() / "session.jsonl", content);
    return root() / "session.jsonl";
  }
};

TEST_F(ForkTest, CopiesUpToTheChosenEntry) {
  struct Case {
    std::string content;
    std::string entry;
    std::string expected;
  };
  // CRLF becomes LF and a missing last newline is added, so the second case comes out as two LF
  // lines. The line " 3 " is valid JSON without an id: it is copied with its spaces and the search
  // goes on.
  const Case cases[] = {
      {"{\"id\":\"a\"}\n{\"id\":\"b\"}\n{\"id\":\"c\"}\n", "b", "{\"id\":\"a\"}\n{\"id\":\"b\"}\n"},
      {"{\"id\":\"a\"}\r\n{\"id\":\"b\"}", "b", "{\"id\":\"a\"}\n{\"id\":\"b\"}\n"},
      {"{\"type\":\"header\"}\r\n 3 \r\n{\"id\":\"x\"}\r\n\n", "x", "{\"type\":\"header\"}\n 3 \n{\"id\":\"x\"}\n"},
      // Lines after the entry are never parsed.
      {"{\"id\":\"a\"}\n\nnot json\n", "a", "{\"id\":\"a\"}\n"},
  };
  for (const auto& c : cases) {
    auto fork = prepare_fork_source(source(c.content).string(), c.entry);
    ASSERT_TRUE(fork) << fork.error();
    EXPECT_EQ(fork->parent_path(), tmp());
    EXPECT_TRUE(fork->filename().string().starts_with("vund-studio-fork-"));
    EXPECT_EQ(fork->extension(), ".jsonl");
    EXPECT_EQ(read_file(*fork), c.expected);
    struct stat info {};
    ASSERT_EQ(stat(fork->c_str(), &info), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions: the copy holds a
    // conversation, so its owner alone may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST_F(ForkTest, Failures) {
  const std::string missing_entry(kForkEntryGone);
  EXPECT_EQ(prepare_fork_source((root() / "gone.jsonl").string(), "a").error(), kSessionFileGone);
  EXPECT_EQ(prepare_fork_source(root().string(), "a").error(), kSessionFileGone);
  // Ids match exactly, by text and by type: " a" is not trimmed to "a", and on the next line the
  // number 1 is not the string "1".
  EXPECT_EQ(prepare_fork_source(source("{\"id\":\"a\"}\n").string(), " a").error(), missing_entry);
  EXPECT_EQ(prepare_fork_source(source("{\"id\":1}\n").string(), "1").error(), missing_entry);
  // A blank line ahead of the entry is parsed as JSON and fails, unlike the blank line after the
  // entry in the success cases.
  auto blank = prepare_fork_source(source("{\"id\":\"a\"}\n  \n{\"id\":\"b\"}\n").string(), "b");
  EXPECT_TRUE(blank.error().starts_with("a sessão Vund contém JSON inválido: ")) << blank.error();
  auto trailing = prepare_fork_source(source("{\"id\":\"a\"} x\n").string(), "a");
  EXPECT_TRUE(trailing.error().starts_with("a sessão Vund contém JSON inválido: ")) << trailing.error();
  auto bad_utf8 = prepare_fork_source(source("{\"id\":\"\xff\"}\n").string(), "a");
  EXPECT_TRUE(bad_utf8.error().starts_with("não foi possível ler a sessão para criar o fork: ")) << bad_utf8.error();
  // No fork file was left behind by any of them.
  EXPECT_TRUE(stdfs::is_empty(tmp()));
}

TEST_F(ForkTest, TwoForksOfOneEntryAreTwoFiles) {
  auto path = source("{\"id\":\"a\"}\n").string();
  EXPECT_NE(prepare_fork_source(path, "a").value(), prepare_fork_source(path, "a").value());
}

TEST_F(ForkTest, SessionFileKey) {
  const auto file = source("{}\n");
  stdfs::create_symlink(file, root() / "link.jsonl");
  EXPECT_FALSE(session_file_key(" \t "));
  EXPECT_EQ(session_file_key("  " + file.string() + "\n"), file);
  // A link resolves to its target, so both paths give one key; a path that does not exist, as on
  // the next line, is kept as its trimmed text.
  EXPECT_EQ(session_file_key((root() / "link.jsonl").string()), file);
  EXPECT_EQ(session_file_key(" /no/such/file.jsonl "), stdfs::path("/no/such/file.jsonl"));
  // The file system would read these only up to the NUL: the session file itself.
  for (const std::string& tail : {std::string("\0a", 2), std::string("\0b", 2), std::string(1, '\0')}) {
    EXPECT_FALSE(session_file_key(file.string() + tail)) << tail.size();
  }
}

}  // namespace
}  // namespace tarvo::vund::session
