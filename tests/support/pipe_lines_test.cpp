/*
 * Checks how PipeLines cuts a pipe's bytes into lines, with a limit on line length and a choice
 * between strict and lossy UTF-8. The tests go through read_lines, which drains the reader and
 * flattens its answers into plain strings that can be compared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "support/pipe_lines.h"
#include "testlib/test_env.h"

namespace tarvo::process {
namespace {

constexpr size_t kLongest = 160 << 20;

// Feeds `bytes` through a pipe and collects what PipeLines makes of it; a
// line cut at `longest` is marked with a leading "!".
std::vector<std::string> read_lines(const std::string& bytes, std::string* error = nullptr, size_t longest = kLongest,
                                    Utf8 utf8 = Utf8::strict) {
  tarvo::testing::PipeFeed feed(bytes);
  std::vector<std::string> lines;
  PipeLines reader(feed.read_fd(), longest, utf8);
  for (;;) {
    auto line = reader.next();
    // An answer has two layers: the outer one fails on a read error, and the inner one is empty at
    // the end of input. The lines gathered before an error are still returned.
    if (!line) {
      if (error) *error = line.error();
      break;
    }
    if (!*line) break;
    lines.push_back((reader.overlong() ? "!" : "") + std::move(**line));
  }
  return lines;
}

TEST(PipeLines, SplitsAtLineFeeds) {
  // The carriage return is dropped only together with a line feed, so `last\r` at the end of input
  // keeps its own.
  EXPECT_EQ(read_lines("a\r\nb\n\nc\r\r\nlast\r"),
            (std::vector<std::string>{"a", "b", "", "c\r", "last\r"}));
  EXPECT_EQ(read_lines(""), std::vector<std::string>{});
  EXPECT_EQ(read_lines("one\n"), std::vector<std::string>{"one"});
}

TEST(PipeLines, LongLinesArriveWhole) {
  const std::string big(20 * 1000 * 1000, 'x');
  auto lines = read_lines("s\n" + big + "\nt");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), big.size());
  EXPECT_EQ(lines[2], "t");
}

TEST(PipeLines, AnOverlongLineIsCutAndSkippedToItsEnd) {
  const std::string long_line(100'000, 'x');
  // The limit of 1000 decides whether a line is cut, not how much of it is left: 240 bytes remain.
  // Reading goes on at the next line, so `b` arrives whole.
  auto lines = read_lines("a\n" + long_line + "\nb\n" + long_line, nullptr, 1000);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "!" + std::string(240, 'x'));  // only its head is shown
  EXPECT_EQ(lines[2], "b");
  EXPECT_EQ(lines[3], "!" + std::string(240, 'x'));  // also without a final line feed
  // Exactly at the limit a line is whole.
  EXPECT_EQ(read_lines(std::string(1000, 'y') + "\nz", nullptr, 1000),
            (std::vector<std::string>{std::string(1000, 'y'), "z"}));
}

TEST(PipeLines, InvalidUtf8IsAReadErrorUnlessLossy) {
  std::string error;
  // C3 needs a continuation byte and 28 is `(`, so the sequence is broken. Strict reading ends
  // there and `never` is not reached; lossy reading replaces C3 alone and keeps the `(`.
  EXPECT_EQ(read_lines("ok\nbad \xc3\x28\nnever\n", &error), std::vector<std::string>{"ok"});
  EXPECT_EQ(error, "stream did not contain valid UTF-8");
  error.clear();
  EXPECT_EQ(read_lines("ok\nbad \xc3\x28\nnever\n", &error, kLongest, Utf8::lossy),
            (std::vector<std::string>{"ok", "bad \uFFFD(", "never"}));
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace tarvo::process
