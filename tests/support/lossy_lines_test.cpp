/*
 * Feeds bytes through a pipe and checks the lines that LossyLines makes of them. Invalid UTF-8
 * becomes U+FFFD and does not stop the reading, and a read error looks like the end of input.
 */
#include "support/lossy_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "testlib/test_env.h"

namespace tarvo::lossy_lines {
namespace {

// Lines of `bytes` pushed through a pipe by a writer thread.
std::vector<std::string> lines_of(const std::string& bytes) {
  testing::PipeFeed feed(bytes);
  std::vector<std::string> out;
  LossyLines lines(feed.read_fd());
  while (auto line = lines.next()) out.push_back(*line);
  return out;
}

using Lines = std::vector<std::string>;

// One carriage return before the line feed belongs to the line end, so `a\r\r\n` keeps the first.
// A last line without a line feed still counts, but empty input gives no line.
TEST(LossyLinesTest, EdgeCases) {
  const std::pair<std::string, Lines> cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"\r\n", {""}},
      {"x\ny", {"x", "y"}},
      {"", {}},
      {"\n\n", {"", ""}},
      {"a\rb\n", {"a\rb"}},
      {"\xFF\n", {"\uFFFD"}},
      {"caf\xC3", {"caf\uFFFD"}},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(lines_of(in), expected) << in;
}

TEST(LossyLinesTest, LongLineSpanningManyReads) {
  const std::string big(3 * 1024 * 1024 + 17, 'z');
  const auto lines = lines_of(big + "\nend");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], big);
  EXPECT_EQ(lines[1], "end");
}

TEST(LossyLinesTest, ReadErrorEndsSilently) {
  // Reading a folder fails (EISDIR): no lines, no crash.
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  auto lines = lossy_lines(fd);
  EXPECT_FALSE(lines.next());
  // Asking again after the end must give the same answer.
  EXPECT_FALSE(lines.next());
  ::close(fd);
}

}  // namespace
}  // namespace tarvo::lossy_lines
