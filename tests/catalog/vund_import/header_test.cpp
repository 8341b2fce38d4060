/*
 * Exercises the two readers of a session file: session_header, which goes through the whole file,
 * and session_link, which looks for a session line near the top. Each test writes a small JSONL
 * file under the temporary root, reads it back and compares the fields. The file's times are
 * passed in as arguments, so results don't depend on when the test runs. Several tests rewrite one
 * path and read it again, so a reading must reflect the latest content.
 */
#include "catalog/vund_import/header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "session_fixtures.h"
#include "testlib/growth.h"

namespace tarvo::catalog::vund_import {
namespace {

using namespace testing;

using HeaderTest = SessionEnvTest;

// In milliseconds, like the times in the header. It differs from 123 and from the message times
// used below, so an assertion shows which source a value came from.
constexpr int64_t kModified = 1'700'000'100'000;

TEST_F(HeaderTest, MalformedLinesAreCounted) {
  const auto file = root() / "m.jsonl";
  write_lines(file, {session_line("s", "/w"), "", "42", R"({"type":"title","type":"title"})",
                     R"({"type":"x","unknown":1})", user_line("hi")});
  auto h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  // The three are the empty line, the bare number and the object that repeats a key. An unfamiliar
  // type or field is still well formed, and a bad line doesn't stop the reading of later ones.
  EXPECT_EQ(h->malformed_lines, 3u);
  EXPECT_EQ(h->user_messages, 1u);
  EXPECT_EQ(h->session_id, "s");
  EXPECT_EQ(h->cwd, "/w");
}

TEST_F(HeaderTest, TitlesInOrderWithoutRepeats) {
  const auto file = root() / "t.jsonl";
  write_lines(file, {session_line("s", "/w", {{"title", " C "}}), title_line("A"), title_line("A"), title_line("  "),
                     title_line("B")});
  auto h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  // Title lines come first, in file order, then the session line's own title, trimmed, then the
  // fixed fallback. The repeated A and the blank title add nothing.
  EXPECT_EQ(h->titles, (std::vector<std::string>{"A", "B", "C", "Sessão importada"}));
  EXPECT_EQ(h->title, "B");

  // The session line's A is already listed, so it keeps the place its title line gave it and isn't
  // added after B.
  write_lines(file, {session_line("s", "/w", {{"title", "A"}}), title_line("A"), title_line("B")});
  h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->titles, (std::vector<std::string>{"A", "B", "Sessão importada"}));
}

TEST_F(HeaderTest, TitleFromTheFirstUsablePrompt) {
  const auto file = root() / "p.jsonl";
  // A user message holding just an image has no text to make a title from, yet it counts as a user
  // message, hence 3 below.
  const std::string no_text =
      R"({"type":"message","message":{"role":"user","content":[{"type":"image","data":"x"}]}})";
  write_lines(file, {session_line("s", "/w"), no_text, user_line("cwd: /w\nSecond prompt"), user_line("Third")});
  auto h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  // The leading "cwd:" line is dropped from the prompt before it becomes the title.
  EXPECT_EQ(h->title, "Second prompt");
  EXPECT_EQ(h->user_messages, 3u);

  write_lines(file, {session_line("s", "/w")});
  h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->title, "Sessão importada");
  EXPECT_EQ(h->titles, std::vector<std::string>{"Sessão importada"});
}

TEST_F(HeaderTest, Times) {
  const auto file = root() / "time.jsonl";
  // Header time given: it wins, whatever its value; activity is the
  // largest positive message time of the three roles.
  write_lines(file, {session_line("s", "/w", {{"timestamp", 0}}), user_line("a", 1'700'000'000),
                     assistant_line("2023-11-14T22:13:30.500Z"),
                     R"({"type":"message","timestamp":1800000000,"message":{"role":"system"}})",
                     R"({"type":"message","message":{"role":"toolResult","timestamp":-5}})"});
  auto h = session_header(file, kModified, 123);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->created_at, 0);
  // 1'700'000'000 seconds is 22:13:20 that day, so the assistant's 22:13:30.500 is 10.5 s later
  // and the largest. The system message is later still but its role doesn't count.
  EXPECT_EQ(h->updated_at, 1'700'000'010'500);

  // No header time: the creation time, else the modification time; no
  // message time: the creation time again.
  write_lines(file, {session_line("s", "/w")});
  h = session_header(file, kModified, 123);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->created_at, 123);
  EXPECT_EQ(h->updated_at, 123);
  h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->created_at, kModified);
}

TEST_F(HeaderTest, HeaderLineNeedsIdAndCwd) {
  const auto file = root() / "h.jsonl";
  write_lines(file, {R"({"type":"session","id":"first"})", user_line("x")});
  EXPECT_FALSE(session_header(file, kModified, std::nullopt));
  // A session line without a cwd is passed over. The next one has both fields, and an empty cwd is
  // enough, so "second" is taken and "third" is ignored.
  write_lines(file, {R"({"type":"session","id":"first"})", session_line("second", ""), session_line("third", "/t")});
  auto h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->session_id, "second");
  EXPECT_EQ(h->cwd, "");
}

TEST_F(HeaderTest, UnreadableFiles) {
  const auto file = root() / "bad.jsonl";
  // The byte 0xff can't occur in UTF-8. It makes the whole file unusable, unlike a malformed line,
  // which is just counted.
  write_lines(file, {session_line("s", "/w"), "{\"title\":\"\xff\"}"});
  EXPECT_FALSE(session_header(file, kModified, std::nullopt));  // not UTF-8
  EXPECT_FALSE(session_header(root() / "missing.jsonl", kModified, std::nullopt));
  EXPECT_FALSE(session_header(root(), kModified, std::nullopt));  // a folder
}

TEST_F(HeaderTest, LastLineWithoutNewlineAndCarriageReturns) {
  const auto file = root() / "crlf.jsonl";
  // Written as one string so that the last line has no newline after it. The carriage returns left
  // before each line feed must not make a line malformed.
  tarvo::testing::TempEnvTest::write_file(file, session_line("s", "/w") + "\r\n" + user_line("x") + "\r\n" +
                                                    R"({"type":"title","title":"cut")");
  auto h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->malformed_lines, 1u);  // the cut last line
  EXPECT_EQ(h->user_messages, 1u);
}

TEST_F(HeaderTest, LongLinesAreRead) {
  const auto file = root() / "long.jsonl";
  write_lines(file, {session_line("s", "/w"), user_line(std::string(100'000, 'x'))});
  auto h = session_header(file, kModified, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->malformed_lines, 0u);
  // 71 characters plus the ellipsis, so a long prompt gives a title of 72.
  EXPECT_EQ(h->title, std::string(71, 'x') + "\u2026");
}

TEST_F(HeaderTest, ManyTitlesAreReadInTimeInProportionToThem) {
  // Each title is kept once, and a new one must not be compared with every
  // one kept before it.
  const auto file = root() / "titles.jsonl";
  const auto cost = [&](size_t titles) {
    std::vector<std::string> lines{session_line("s", "/w")};
    for (size_t i = 0; i < titles; ++i) lines.push_back(title_line("t" + std::to_string(i)));
    write_lines(file, lines);
    // The clock starts after the file is written, so just the reading is measured.
    const double start = tarvo::testing::cpu_seconds();
    const auto h = session_header(file, kModified, std::nullopt);
    const double spent = tarvo::testing::cpu_seconds() - start;
    EXPECT_TRUE(h && h->titles.size() == titles + 1);
    return spent;
  };
  // With 16 times the titles, proportional work costs about 16 times as much, while comparing each
  // title with all earlier ones would cost about 256 times.
  constexpr size_t kSmall = 500;
  constexpr size_t kGrowth = 16;
  tarvo::testing::expect_proportional_growth(cost, kSmall, kGrowth);
}

TEST_F(HeaderTest, Link) {
  const auto file = root() / "l.jsonl";
  // Unusable and unrelated lines before the session line are passed over. The parent comes back
  // untrimmed; family_groups does the trimming when it compares references.
  write_lines(file, {"garbage", title_line("x"), session_line("child", "/w", {{"parentSession", " /p/parent.jsonl "}})});
  auto link = session_link(file);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->session_id, "child");
  EXPECT_EQ(link->parent, " /p/parent.jsonl ");

  // A blank parent means no parent, not a reference to an empty name.
  write_lines(file, {session_line("child", "/w", {{"parentSession", "  "}})});
  link = session_link(file);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->parent, std::nullopt);

  // Unlike session_header, session_link doesn't go on to a later, complete session line.
  write_lines(file, {R"({"type":"session","cwd":"/w"})", session_line("later", "/w")});
  EXPECT_FALSE(session_link(file));  // the first session line decides

  // Sixteen titles put the session line seventeenth, one past what is searched. Removing one moves
  // it to the sixteenth line, where it is found.
  std::vector<std::string> lines(16, title_line("pad"));
  lines.push_back(session_line("seventeenth", "/w"));
  write_lines(file, lines);
  EXPECT_FALSE(session_link(file));
  lines.erase(lines.begin());
  write_lines(file, lines);
  EXPECT_TRUE(session_link(file));
}

}  // namespace
}  // namespace tarvo::catalog::vund_import
