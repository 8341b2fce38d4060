/*
 * Checks when two JSON values count as the same, and how a parse error's text is split into its
 * kind, line and column. Inputs mostly go through the parser, because the way a number is written
 * decides its kind.
 */
#include "support/json_equal.h"

#include <gtest/gtest.h>

#include "support/json_error.h"

namespace tarvo::json {
namespace {

Json parsed(std::string_view text) { return parse_json(text).value(); }

TEST(SameValueTest, KeepsNumberKindsApartAndIgnoresKeyOrder) {
  // Integers and floats never match, even at equal value: 30 differs from 30.0, while 30.0 and 3e1
  // are both the float 30. Object keys may come in any order, but array elements may not.
  // 18446744073709551615 is the largest unsigned 64-bit integer.
  const struct {
    Json a;
    Json b;
    bool same;
  } cases[] = {
      {parsed("30"), parsed("30"), true},
      {parsed("30"), parsed("30.0"), false},
      {parsed("30.0"), parsed("3e1"), true},
      {parsed("-1"), parsed("-1"), true},
      {parsed("-1"), parsed("-1.0"), false},
      {parsed("0"), parsed("-0"), false},       // -0 reads as a float
      {Json(int64_t{30}), parsed("30"), true},  // a built signed 30 is a non-negative integer
      {Json(int64_t{-30}), Json(uint64_t{30}), false},
      {parsed("18446744073709551615"), parsed("18446744073709551615"), true},
      {parsed(R"({"a":1,"b":[1,{"c":null}]})"), parsed(R"({"b":[1,{"c":null}],"a":1})"), true},
      {parsed(R"({"a":1})"), parsed(R"({"a":1,"b":1})"), false},
      {parsed(R"({"a":1,"b":1})"), parsed(R"({"a":1,"c":1})"), false},
      {parsed("[1,2]"), parsed("[2,1]"), false},
      {parsed(R"({"a":{"b":1}})"), parsed(R"({"a":{"b":1.0}})"), false},
      {parsed(R"("é")"), parsed(R"("\u00e9")"), true},
      {parsed("true"), parsed("1"), false},
      {parsed("null"), parsed("{}"), false},
      {parsed("[]"), parsed("{}"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_value(c.a, c.b), c.same) << dump_compact(c.a) << " vs " << dump_compact(c.b);
    // The swapped call catches a one-sided check: looking up only the keys of {"a":1} in
    // {"a":1,"b":1} would find no difference.
    EXPECT_EQ(same_value(c.b, c.a), c.same) << dump_compact(c.b) << " vs " << dump_compact(c.a);
  }
}

TEST(ReaderErrorTest, SplitsKindAndPosition) {
  const auto e = split_reader_error(parse_json("{\n  \"a\": x}").error());
  EXPECT_EQ(e.kind, "expected value");
  EXPECT_EQ(e.line, 2u);
  // Columns count from 1: on the second line two spaces, "a", the colon and a space fill columns 1
  // to 7, which puts x at 8. Empty input reports column 0, as nothing was read.
  EXPECT_EQ(e.column, 8u);
  const auto empty = split_reader_error(parse_json("").error());
  EXPECT_EQ(empty.line, 1u);
  EXPECT_EQ(empty.column, 0u);
  EXPECT_EQ(split_reader_error("no position").kind, "no position");
}

}  // namespace
}  // namespace tarvo::json
