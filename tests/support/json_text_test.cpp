/*
 * Holds TextWriter, which writes JSON text directly from a chain of calls, to the output of the
 * library's tree writer, byte for byte and error for error. Each comparison builds the same value
 * twice, once through the calls and once as a Json tree, and compares the two results. A writer
 * collects its text or its first failure along the way, and finish, called on the moved writer,
 * hands out one or the other. The last test covers call orders that form no complete JSON value
 * and have no tree to compare with.
 */
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "support/json.h"

namespace tarvo::json {
namespace {

// What the registry's tree writer makes of a value: its text or its error.
Result<std::string> tree_text(const Json& value) {
  try {
    // An indent of -1 gives compact text, and `false` leaves non-ASCII characters unescaped. The
    // strict handler throws on malformed UTF-8, and the catch below turns that into an error, so
    // that a refusal can be compared like a text.
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<std::string> written_string(const std::string& s) {
  TextWriter w;
  w.string(s);
  return std::move(w).finish();
}

TEST(JsonTextTest, WritesWhatTheTreeWriterWrites) {
  TextWriter w;
  w.begin_object();
  w.key("empty object").begin_object().end_object();
  w.key("empty array").begin_array().end_array();
  w.key("nested").begin_array().begin_object().key("a").begin_array().integer(1).null().end_array().end_object();
  w.begin_array().end_array().string("x").end_array();
  w.key("smallest").integer(std::numeric_limits<int64_t>::min());
  w.key("largest").unsigned_integer(std::numeric_limits<uint64_t>::max());
  w.key("zero").integer(0);
  w.key("yes").boolean(true).key("no").boolean(false);
  w.key("some").opt_string(std::string("v")).key("none").opt_string(std::nullopt);
  w.key("n").opt_integer(-5).key("no n").opt_integer(std::nullopt);
  w.key("\"quoted\\key\"").string("é ✓ 𝄞 \x7f");
  w.end_object();

  // The members must be added in the order of the calls above: the tree keeps insertion order and
  // the comparison is on the text, so swapping two of them would fail the test.
  Json tree = Json::object();
  tree["empty object"] = Json::object();
  tree["empty array"] = Json::array();
  tree["nested"] = Json::array({Json{{"a", Json::array({1, nullptr})}}, Json::array(), "x"});
  tree["smallest"] = std::numeric_limits<int64_t>::min();
  tree["largest"] = std::numeric_limits<uint64_t>::max();
  tree["zero"] = 0;
  tree["yes"] = true;
  tree["no"] = false;
  tree["some"] = "v";
  tree["none"] = nullptr;
  tree["n"] = -5;
  tree["no n"] = nullptr;
  tree["\"quoted\\key\""] = "é ✓ 𝄞 \x7f";
  EXPECT_EQ(std::move(w).finish(), tree_text(tree));
}

TEST(JsonTextTest, EveryControlCharacterIsEscapedAsTheTreeWriterDoes) {
  std::string all;
  // Starts at 0, so the string holds a NUL; it is built byte by byte because a C string would end
  // there.
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(written_string(all), tree_text(Json(all)));
}

// Byte strings of ASCII, control characters, well-formed sequences and
// every kind of broken one: the text, or the error, is the tree writer's.
TEST(JsonTextTest, ArbitraryBytesGiveTheTreeWritersTextOrError) {
  const std::vector<std::string> pieces = {
      "a", "\"", "\\", "\n", "\x01", "\x1f", "\x7f", "é", "\xe2\x9c\x93", "\xf0\x9d\x84\x9e",
      "\xc3", "\x80", "\xbf", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf8", "\xff", "\xe2\x9c",
  };
  // The fixed seed makes each run try the same strings, so a failure can be repeated. Each string
  // joins 0 to 5 pieces, which lets a cut sequence such as C3 be completed by a following 80 or
  // broken by an `a`.
  std::mt19937 random(20240611);
  size_t failures = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int length = static_cast<int>(random() % 6);
    for (int i = 0; i < length; ++i) s += pieces[random() % pieces.size()];
    const auto expected = tree_text(Json(s));
    // Counts the strings the tree writer refuses, so that the check after the loop can tell that
    // errors were compared and not just texts.
    failures += expected ? 0 : 1;
    ASSERT_EQ(written_string(s), expected) << ::testing::PrintToString(s);
  }
  EXPECT_GT(failures, 1000u);  // the broken ones were really tried
}

TEST(JsonTextTest, TheFirstBrokenStringInDocumentOrderNamesTheError) {
  TextWriter w;
  w.begin_array().string("fine").string("ab\xff").end_array();
  w.key("ignored");  // after the failure nothing counts
  // The tree has a third string, broken in another way. The 0xFF comes first, at index 2 of its
  // own string after `a` and `b`, so both writers must report that one and not the later C3.
  const Json tree = Json::array({"fine", "ab\xff", "\xc3"});
  TextWriter second;
  second.begin_array().string("fine").string("ab\xff").string("\xc3").end_array();
  EXPECT_EQ(std::move(second).finish(), tree_text(tree));
  EXPECT_EQ(std::move(w).finish(), tree_text(tree));
  EXPECT_EQ(tree_text(tree).error(), "[json.exception.type_error.316] invalid UTF-8 byte at index 2: 0xFF");

  // Keys are checked like values. C3 opens a two-byte sequence, and the string ends before the
  // second byte.
  TextWriter in_key;
  in_key.begin_object().key("k\xc3").integer(1).end_object();
  EXPECT_EQ(std::move(in_key).finish().error(), "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xC3");
}

// A misplaced call fails the text; nothing half-formed is ever handed out.
TEST(JsonTextTest, MisuseFailsTheText) {
  using Steps = void (*)(TextWriter&);
  // In order: nothing written, an object left open, a value without a key, a key without a value,
  // two keys in a row, a key in an array, both mismatched ends, a second top-level value, and an
  // end with nothing open.
  const Steps misuses[] = {
      [](TextWriter&) {},
      [](TextWriter& w) { w.begin_object(); },
      [](TextWriter& w) { w.begin_object().integer(1).end_object(); },
      [](TextWriter& w) { w.begin_object().key("a").end_object(); },
      [](TextWriter& w) { w.begin_object().key("a").key("b").integer(1).end_object(); },
      [](TextWriter& w) { w.begin_array().key("a").end_array(); },
      [](TextWriter& w) { w.begin_array().end_object(); },
      [](TextWriter& w) { w.begin_object().end_array(); },
      [](TextWriter& w) { w.integer(1).integer(2); },
      [](TextWriter& w) { w.null().end_array(); },
  };
  for (size_t i = 0; i < std::size(misuses); ++i) {
    TextWriter w;
    misuses[i](w);
    auto text = std::move(w).finish();
    // The message is built only when the check fails, which is when `text` holds a value, so the
    // dereference is valid there.
    EXPECT_FALSE(text) << "case " << i << " wrote " << *text;
  }
  // A lone scalar is a complete text; no enclosing object or array is needed.
  TextWriter scalar;
  scalar.string("alone");
  EXPECT_EQ(std::move(scalar).finish(), "\"alone\"");
}

}  // namespace
}  // namespace tarvo::json
