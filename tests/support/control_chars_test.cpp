/*
 * Checks which UTF-8 byte sequences count as control characters.
 */
#include "support/control_chars.h"

#include <gtest/gtest.h>

namespace tarvo::text {
namespace {

TEST(ControlChars, FindsTheC0AndC1RangesAndDelete) {
  struct Case {
    std::string_view text;
    bool control;
  };
  // The length 3 keeps the NUL and the b in the view; a bare literal would end at the NUL. A final
  // \xc2 lacks its second byte.
  const Case cases[] = {
      {"", false},
      {"plain name", false},
      {"caf\xc3\xa9 \xc2\xa0 \xc2\xa9", false},  // é, no-break space, ©: just above the C1 range
      {std::string_view("a\0b", 3), true},
      {"tab\there", true},
      {"\x1f", true},
      {"del\x7f", true},
      {"next line \xc2\x85", true},
      {"\xc2\x9f", true},
      {"cut short \xc2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_control(c.text), c.control) << c.text;
}

}  // namespace
}  // namespace tarvo::text
