/*
 * Checks the JSON readers and writers from outside: text goes in, and the tests compare the value,
 * the exact error message or the text written back. A reader answers with a result that holds
 * either a value or an error, so the tests check which before using it. Several cases are round
 * trips from a parser into dump_compact, where a change on either side breaks the same comparison.
 */
#include "support/json.h"

#include <gtest/gtest.h>

namespace tarvo::json {
namespace {

struct ErrorCase {
  const char* text;
  const char* error;
};

// The whole message is compared, position included. In the `trux` case the second line is `  "a":
// trux}`, and its column 11 is the `x`, the first byte that departs from `true`. The duplicate `a`
// is reported at column 10, the closing quote of the second key.
TEST(JsonTest, ErrorsNameTheFaultAndItsPosition) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{\n  \"a\": trux}", "expected ident at line 2 column 11"},
      {"01", "invalid number at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto r = parse_json_strict(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonTest, LenientReaderKeepsTheLastDuplicateInTheFirstPlace) {
  auto r = parse_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(r) << r.error();
  // The later `a` replaces the value but not the place: 3 stands where 1 was, still ahead of `b`.
  EXPECT_EQ(dump_compact(*r), R"({"a":3,"b":2})");
  auto allowed = parse_json_strict(R"({"a":1,"a":2})", {.reject_duplicate_keys = false});
  ASSERT_TRUE(allowed);
  EXPECT_EQ((*allowed)["a"], 2);
}

// Integers survive digit for digit up to 18446744073709551615, the largest unsigned 64-bit value;
// one more becomes a float and is rounded. `-0` becomes a float as well, since an integer has no
// negative zero.
TEST(JsonTest, IntegersAndFloatsStayDistinct) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1"},
      {"1.0", "1.0"},
      {"-0", "-0.0"},
      {"0.25", "0.25"},
      {"1e20", "1e20"},
      {"1.5e-7", "1.5e-7"},
      {"123456.0", "123456.0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
  };
  for (const auto& [in, out] : cases) {
    auto r = parse_json_strict(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(dump_compact(*r), out) << in;
  }
  EXPECT_TRUE(parse_json("5")->is_number_integer());
  EXPECT_TRUE(parse_json("5.0")->is_number_float());
}

TEST(JsonTest, NumberTextsKeepTheirSpelling) {
  auto r = number_texts(R"({"a":1.50,"b":[1e3,-0,7]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<std::string>{"1.50", "1e3", "-0", "7"}));
}

TEST(JsonTest, StringsRoundTripEscapesAndUnicode) {
  auto r = parse_json(R"("a\"b\\c\n\u00e9\ud83d\ude00\u0001/")");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get<std::string>(), "a\"b\\c\n\xC3\xA9\xF0\x9F\x98\x80\x01/");
  EXPECT_EQ(dump_compact(*r), "\"a\\\"b\\\\c\\n\xC3\xA9\xF0\x9F\x98\x80\\u0001/\"");
  EXPECT_FALSE(parse_json("\"a\tb\""));
  // 0xFF never occurs in UTF-8; dump_compact writes U+FFFD in its place and does not fail.
  EXPECT_EQ(dump_compact(Json("a\xFF")), "\"a\uFFFD\"");
}

TEST(JsonTest, DeepNestingIsAnErrorNotACrash) {
  const std::string deep(100000, '[');
  auto r = parse_json(deep);
  ASSERT_FALSE(r);
  // Reading stops at the 128th bracket, so the depth of the input does not decide how deep the
  // parser recurses.
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonTest, Writers) {
  Json v = Json::object();
  v["b"] = 1;
  v["a"] = {{"z", true}, {"y", nullptr}};
  v["c"] = Json::array();
  EXPECT_EQ(dump_compact(v), R"({"b":1,"a":{"z":true,"y":null},"c":[]})");
  // An object keeps insertion order, which is why `b` leads above; sorting also reaches nested
  // objects, putting `y` before `z`.
  EXPECT_EQ(dump_sorted(v), R"({"a":{"y":null,"z":true},"b":1,"c":[]})");
  EXPECT_EQ(dump_compact(sorted(v)), dump_sorted(v));
  EXPECT_EQ(dump_pretty(Json::parse(R"({"k":[1,{}]})")), "{\n  \"k\": [\n    1,\n    {}\n  ]\n}");
  EXPECT_EQ(dump_sorted_pretty(Json::parse(R"({"b":1,"a":2})")), "{\n  \"a\": 2,\n  \"b\": 1\n}");
  // Byte-wise order: upper case before lower case, ASCII before accented.
  EXPECT_EQ(dump_sorted(Json::parse(R"({"é":1,"b":2,"B":3})")), R"({"B":3,"b":2,"é":1})");
}

TEST(JsonTest, DescribeUnexpected) {
  const std::pair<Json, const char*> cases[] = {
      {Json("x\"y"), "string \"x\\\"y\""},
      {Json(5), "integer `5`"},
      {Json(-5), "integer `-5`"},
      {Json(1.5), "floating point `1.5`"},
      {Json(1.0), "floating point `1.0`"},
      {Json(true), "boolean `true`"},
      {Json(nullptr), "null"},
      {Json::object(), "map"},
      {Json::array(), "sequence"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_unexpected(value), text);
}

}  // namespace
}  // namespace tarvo::json
