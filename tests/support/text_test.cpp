/*
 * Covers the Unicode text helpers: lower-casing, trimming, UTF-8 checking and repair, counting by
 * character and splitting at NUL. Expected values are often written as bytes, because the helpers
 * work on UTF-8 strings whose byte and character counts differ.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace tarvo::text {
namespace {

TEST(TextTest, LowerCaseIsFullUnicode) {
  EXPECT_EQ(to_lower("ABC"), "abc");
  EXPECT_EQ(to_lower("ÉÇÃO"), "éção");
  // One character becomes two here: i followed by the combining dot U+0307, so lower-casing can
  // change a text's length.
  EXPECT_EQ(to_lower("İ"), "i\xCC\x87");
  // The last sigma becomes the word-final form ς, so the result depends on a letter's position.
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");
}

TEST(TextTest, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(trim(" \t\n a b \r"), "a b");
  EXPECT_EQ(trim("\u00A0\u3000\u2003é\u2028"), "é");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // zero width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_TRUE(is_white_space(0x85));
  EXPECT_FALSE(is_white_space('x'));
}

TEST(TextTest, BlankIsWhatTrimLeavesEmpty) {
  for (const std::string_view text : {"", " \t\n\r\f\v", "\u00A0\u3000 \u2028", "\u0085"}) {
    EXPECT_TRUE(is_blank(text)) << text;
  }
  // The lone byte A0 is malformed UTF-8, not the no-break space U+00A0, whose encoding is C2 A0;
  // malformed bytes count as content.
  for (const std::string_view text : {"x", " \t x", "\u00A0\u200B", "\x1f", "\xa0", " \xff "}) {
    EXPECT_FALSE(is_blank(text)) << text;
  }
}

TEST(TextTest, LossyUtf8ReplacesMaximalSubparts) {
  // E2 82 is a valid start of a character and so is replaced as one unit. ED cannot be followed by
  // A0, so in ED A0 80 no two bytes belong together and three replacements result.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF" "b", "a\uFFFDb"},
      {"\xE2\x82", "\uFFFD"},                 // truncated sequence: one replacement
      {"\xE2\x82z", "\uFFFDz"},
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: every byte
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
      {"h\xC3\xA9", "h\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(lossy_utf8(in), out);
    // Repair leaves valid text untouched, so an unchanged result doubles as the expected validity.
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(TextTest, Utf8ErrorNamesTheFirstBadSequence) {
  // The index counts bytes. A sequence is incomplete only when the text ends inside it: E2 82 at
  // the end is, but E2 82 before z is invalid.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"h\xC3\xA9", std::nullopt},
      {"a\xFF" "b", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xE2\x82z", "invalid utf-8 sequence of 2 bytes from index 0"},
  };
  for (const auto& [in, error] : cases) EXPECT_EQ(utf8_error(in), error) << in;
}

TEST(TextTest, CountsAndTakesCharacters) {
  // Ten bytes, six characters: é takes two bytes and the emoji four.
  EXPECT_EQ(char_count("h\xC3\xA9llo\xF0\x9F\x98\x80"), 6u);
  EXPECT_EQ(take_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(take_chars("ab", 5), "ab");
}

TEST(TextTest, SplitNulLeavesOutEmptyPieces) {
  using V = std::vector<std::string>;
  using namespace std::string_literals;
  EXPECT_EQ(split_nul(""), V{});
  // The s suffix keeps the NULs in the string; a plain literal would end at the first.
  EXPECT_EQ(split_nul("\0\0"s), V{});
  EXPECT_EQ(split_nul("M\0a b\0\0\xff\0"s), (V{"M", "a b", "\xff"}));
  EXPECT_EQ(split_nul("tail"), V{"tail"});
}

}  // namespace
}  // namespace tarvo::text
