/*
 * Checks how PipeLines cuts the bytes of a pipe into lines, by calling next() until it reports the
 * end or an error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "testlib/test_env.h"
#include "vund/session/relay.h"

namespace tarvo::vund::session {
namespace {

// Feeds `bytes` through a pipe and collects what PipeLines makes of it.
std::vector<std::string> read_lines(const std::string& bytes, std::string* error = nullptr) {
  testing::PipeFeed feed(bytes);
  std::vector<std::string> lines;
  PipeLines reader(feed.read_fd());
  for (;;) {
    auto line = reader.next();
    if (!line) {
      if (error) *error = line.error();
      break;
    }
    // An empty optional marks the end of the stream; an empty line is a value of its own and is
    // kept.
    if (!*line) break;
    lines.push_back(std::move(**line));
  }
  return lines;
}

TEST(PipeLines, SplitsAtLineFeeds) {
  // A line feed takes one carriage return with it, so "c\r\r\n" gives "c\r". The last piece has no
  // line feed and keeps its own.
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

TEST(PipeLines, InvalidUtf8IsAReadError) {
  std::string error;
  // 0xc3 opens a two-byte character, but 0x28 cannot continue it. Reading stops there, so the
  // valid line after it is not delivered.
  EXPECT_EQ(read_lines("ok\nbad \xc3\x28\nnever\n", &error), std::vector<std::string>{"ok"});
  EXPECT_EQ(error, "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace tarvo::vund::session
