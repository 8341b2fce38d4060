/*
 * Checks FileLines, which hands out a file line by line through next() until that reports the end
 * or a failure. The tests cover the bound on a line's length and the refusal to open anything but
 * a regular file.
 */
#include "catalog/vund_import/lines.h"

#include <gtest/gtest.h>

#include "session_fixtures.h"
#include "testlib/no_wait.h"

namespace tarvo::catalog::vund_import {
namespace {

using LinesTest = testing::SessionEnvTest;

TEST_F(LinesTest, ALineLongerThanItsBoundIsAReadFailure) {
  struct Case {
    std::string body;
    std::vector<std::string> lines;  // read before the end or the failure
    FileLines::Next last;
  };
  // The bound is 4 bytes. "abcd\r" passes because one carriage return before the newline is not
  // counted, while "abcd\r\r" still leaves five bytes and fails. Lines before the failure have
  // already been handed out.
  const Case cases[] = {
      {"abcd\nef", {"abcd", "ef"}, FileLines::Next::end},
      {"abcd\r\nef", {"abcd", "ef"}, FileLines::Next::end},
      {"abcde\nef", {}, FileLines::Next::failure},
      {"ab\nabcde", {"ab"}, FileLines::Next::failure},
      {"abcd\r\r\nx", {}, FileLines::Next::failure},
  };
  const auto file = root() / "lines.jsonl";
  for (const auto& c : cases) {
    tarvo::testing::TempEnvTest::write_file(file, c.body);
    auto lines = FileLines::open(file, std::numeric_limits<uint64_t>::max(), 4);
    ASSERT_TRUE(lines);
    std::vector<std::string> got;
    std::string line;
    FileLines::Next next;
    while ((next = lines->next(line)) == FileLines::Next::line) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.body;
    EXPECT_EQ(next, c.last) << c.body;
  }
}

TEST_F(LinesTest, OnlyARegularFileOpens) {
  const auto fifo = tarvo::testing::make_fifo(root() / "fifo.jsonl");
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain call could hang
  // the test instead of failing it.
  EXPECT_FALSE(tarvo::testing::without_waiting_on(fifo, [&] { return FileLines::open(fifo).has_value(); }));
  EXPECT_FALSE(FileLines::open(tarvo::testing::make_link(root() / "zero.jsonl", "/dev/zero")));
  EXPECT_FALSE(FileLines::open(root()));
}

}  // namespace
}  // namespace tarvo::catalog::vund_import
