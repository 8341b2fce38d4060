/*
 * Checks splitting at Unicode white space, the matching search, and splitting into lines. Runs of
 * white space yield no empty pieces, while line splitting keeps empty lines, and malformed bytes
 * pass through both as ordinary content.
 */
#include "support/white_space.h"

#include <gtest/gtest.h>

#include <string>

#include "support/lines.h"

namespace tarvo::text {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(WhiteSpace, SplitsAtEveryUnicodeWhiteSpaceCharacter) {
  EXPECT_EQ(split_white_space(" feature/x\xc2\xa0[gone]\t\n"), (Pieces{"feature/x", "[gone]"}));
  // The literal is broken in two because b is a hex digit and would be read as part of the escape
  // before it.
  EXPECT_EQ(split_white_space("a\xe3\x80\x80"
                              "b"),
            (Pieces{"a", "b"}));
  EXPECT_EQ(split_white_space("caf\xc3\xa9"), (Pieces{"caf\xc3\xa9"}));
  EXPECT_EQ(split_white_space("bad\xff byte"), (Pieces{"bad\xff", "byte"}));
  EXPECT_TRUE(split_white_space(" \t ").empty());
  EXPECT_TRUE(split_white_space("").empty());
}

TEST(WhiteSpace, HasWhiteSpace) {
  EXPECT_TRUE(has_white_space("my branch"));
  EXPECT_TRUE(has_white_space("nb\xc2\xa0sp"));
  EXPECT_FALSE(has_white_space("feature/x"));
  EXPECT_FALSE(has_white_space("\xff\xfe"));
}

TEST(Lines, SplitAtLineFeedsDroppingOneCarriageReturn) {
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (Pieces{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\n"), (Pieces{"a", ""}));
  EXPECT_EQ(split_lines("a\r\r\n"), (Pieces{"a\r", ""}));
  // Even an empty text is one line, and a final line feed leaves an empty last piece.
  EXPECT_EQ(split_lines(""), (Pieces{""}));
}

}  // namespace
}  // namespace tarvo::text
