/*
 * Checks how terminal output is cut into valid UTF-8 between reads. take_utf8 returns the text it
 * can decode and leaves in its argument only an unfinished character, to which the caller appends
 * the next read before calling again.
 */
#include "terminal/take_utf8.h"

#include <gtest/gtest.h>

namespace tarvo::terminal {
namespace {

// Here pending is the buffer before the call, text what is returned and left what the buffer holds
// afterwards.
struct Case {
  const char* what;
  std::string pending;
  std::string text;
  std::string left;
};

TEST(TakeUtf8, TakesWhatDecodesAndKeepsAnUnfinishedTail) {
  const std::string e_acute = "\xc3\xa9";
  const std::string euro = "\xe2\x82\xac";
  const std::string smile = "\xf0\x9f\x98\x80";
  const std::string fffd = "\xef\xbf\xbd";
  // A tail is kept only if more bytes could complete it: E2 82 may still become the euro sign, but
  // ED A0 would be a surrogate and F4 90 would lie above U+10FFFF, so their bytes are replaced
  // without waiting.
  const Case cases[] = {
      {"empty", "", "", ""},
      {"ascii", "ls -la\r\n", "ls -la\r\n", ""},
      {"whole characters", "a" + e_acute + euro + smile, "a" + e_acute + euro + smile, ""},
      {"two-byte lead at the end", "ab\xc3", "ab", "\xc3"},
      {"three-byte sequence cut after two", "x\xe2\x82", "x", "\xe2\x82"},
      {"four-byte sequence cut after three", "\xf0\x9f\x98", "", "\xf0\x9f\x98"},
      {"0xFF is replaced at once",
       "a\xff"
       "b",
       "a" + fffd + "b", ""},
      {"an invalid byte first still keeps the unfinished tail",
       "\xff"
       "a\xc3",
       fffd + "a", "\xc3"},
      {"a lead followed by ASCII is invalid",
       "\xe2"
       "A",
       fffd + "A", ""},
      {"a surrogate lead pair is invalid, not unfinished", "\xed\xa0", fffd + fffd, ""},
      {"beyond U+10FFFF is invalid", "\xf4\x90", fffd + fffd, ""},
      {"overlong lead", "\xc0", fffd, ""},
  };
  for (const auto& c : cases) {
    // The call changes its argument, so it works on a copy of the row.
    std::string pending = c.pending;
    EXPECT_EQ(take_utf8(pending), c.text) << c.what;
    EXPECT_EQ(pending, c.left) << c.what;
  }
}

TEST(TakeUtf8, JoinsACharacterSplitAcrossReads) {
  std::string pending = "caf\xc3";
  EXPECT_EQ(take_utf8(pending), "caf");
  // A9 completes the kept C3, and the two come out together as é.
  pending += "\xa9!";
  EXPECT_EQ(take_utf8(pending), "\xc3\xa9!");
  EXPECT_TRUE(pending.empty());
}

// A Latin-1 byte in the output must not cost the next character its bytes
// when a read ends inside it.
TEST(TakeUtf8, JoinsACharacterSplitAcrossReadsAfterAnInvalidByte) {
  // E9 opens a three-byte sequence in UTF-8, but the space after it cannot continue one, so E9
  // alone is replaced. The unfinished E2 82 at the end is still kept for the coming AC.
  std::string pending = "caf\xe9 \xe2\x82";
  EXPECT_EQ(take_utf8(pending), "caf\xef\xbf\xbd ");
  EXPECT_EQ(pending, "\xe2\x82");
  pending += "\xac!";
  EXPECT_EQ(take_utf8(pending), "\xe2\x82\xac!");
  EXPECT_TRUE(pending.empty());
}

}  // namespace
}  // namespace tarvo::terminal
