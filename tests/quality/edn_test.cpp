/*
 * Pins down, in tables of input and expected text, how EDN is decoded and how metrics reports
 * written in it become a score. The first half feeds text to decode and flattens the answer to a
 * short string, so successes and error messages sit side by side. The field and vector lookups are
 * then tried on decoded documents, and the same messages turn up again as report errors. The
 * second half hands parse_report a tool name with pairs of path and text, and flattens its result
 * in the same way. The reports are given in memory, so no tool has to run.
 */
#include "quality/edn.h"

#include <gtest/gtest.h>

#include "quality/report.h"

namespace tarvo::quality::metrics_report {
namespace {

// Reduces a decode to one line: the error text, or the kind with what tells documents apart. Map
// items hold keys and values in turn, hence the halving: {:a 1 :a 2} has four items and gives "map
// 2", the repeated key included.
std::string outcome(std::string_view text) {
  const auto doc = decode(text);
  if (!doc) return "error: " + doc.error();
  switch (doc->kind) {
    case Edn::Kind::map: return "map " + std::to_string(doc->items.size() / 2);
    case Edn::Kind::vector: return "vector " + std::to_string(doc->items.size());
    case Edn::Kind::string: return "string " + doc->text;
    case Edn::Kind::keyword: return "keyword " + doc->text;
    // %g drops trailing zeros, so 5. reads "number 5" and 1e3 reads "number 1000". It also rounds
    // to six significant digits, which a new row with a longer number would run into.
    case Edn::Kind::number: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", doc->number);
      return std::string("number ") + buf;
    }
    case Edn::Kind::boolean: return "boolean";
    case Edn::Kind::nil: return "nil";
  }
  return "?";
}

TEST(EdnDecode, TableOfDocuments) {
  // The outermost collection does not count as a level: 129 nested vectors are 128 levels below
  // the first and pass, while 130 are refused.
  const std::string deep129 = std::string(129, '[') + std::string(129, ']');
  const std::string deep130 = std::string(130, '[') + std::string(130, ']');
  // Wraps n maps around an empty one, so maps(128) is 129 maps deep and meets the same boundary as
  // deep129.
  const auto maps = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "{:a ";
    return text + "{}" + std::string(static_cast<size_t>(n), '}');
  };
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"1", "number 1"},
      {"-2.5", "number -2.5"},
      {"+3", "number 3"},
      {".5", "number 0.5"},
      {"5.", "number 5"},
      {"1e3", "number 1000"},
      {"1E-3", "number 0.001"},
      {"1e-400", "number 0"},
      {"1e400", "error: non-finite EDN number"},
      {"inf", "error: non-finite EDN number"},
      {"-Infinity", "error: non-finite EDN number"},
      {"NaN", "error: non-finite EDN number"},
      {"nan(1)", "error: unsupported EDN token: nan(1)"},
      {"0x10", "error: unsupported EDN token: 0x10"},
      {"1/2", "error: unsupported EDN token: 1/2"},
      {"42N", "error: unsupported EDN token: 42N"},
      {"foo", "error: unsupported EDN token: foo"},
      {"#inst", "error: unsupported EDN token: #inst"},
      {"(1 2)", "error: unsupported EDN token: (1"},
      {"1e", "error: unsupported EDN token: 1e"},
      {".", "error: unsupported EDN token: ."},
      {"nil", "nil"},
      {"true", "boolean"},
      {"false", "boolean"},
      {":a/b", "keyword a/b"},
      {":", "error: empty EDN keyword"},
      {"\"\\u00e9\"", "string \xC3\xA9"},
      {"\"\\u+04F\"", "string O"},
      {"\"\\uD83D\"", "error: invalid Unicode scalar"},
      {"\"\\u00g1\"", "error: invalid Unicode escape"},
      {"\"\\u+\" ab", "error: invalid Unicode escape"},
      {"\"\\u00\" x", "error: invalid Unicode escape"},
      {"\"\\u00\"", "error: short Unicode escape"},
      {"\"\\u00", "error: short Unicode escape"},
      {"\"\\/\"", "error: unsupported EDN escape"},
      {"\"\\", "error: unterminated EDN escape"},
      {"\"abc", "error: unterminated EDN string"},
      {"\"a\nb\\t\\\"\"", "string a\nb\t\""},
      {" \t\n", "error: unexpected end of EDN"},
      {"1 2", "error: trailing EDN data"},
      {"{:a}", "error: unsupported EDN token: }"},
      {"]", "error: unsupported EDN token: ]"},
      {"[1,2 ;c\n,3]", "vector 3"},
      {"\xE2\x80\x83[1\xC2\xA0" "2]\xE3\x80\x80", "vector 2"},
      {"{:a 1 :a 2} ; last", "map 2"},
      {"\xFF", "error: report is not UTF-8"},
      {deep129, "vector 1"},
      {deep130, "error: EDN nesting exceeds 128 levels"},
      {maps(128), "map 1"},
      {maps(129), "error: EDN nesting exceeds 128 levels"},
      {"[1 [2", "error: unexpected end of EDN"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(EdnLookups, FieldAndVector) {
  // The string key "a" stands twice beside the keyword :a, yet the lookup finds 1 and no
  // duplicate, since strings do not match a keyword name. Decoding keeps repeated keys, so the
  // second :b is noticed at the lookup.
  const Edn doc = decode("{:a 1 \"a\" 2 \"a\" 3 :b [1] :b 2}").value();
  EXPECT_EQ(field(doc, "a").value()->number, 1);
  EXPECT_EQ(field(doc, "b").error(), "duplicate :b");
  EXPECT_EQ(field(doc, "c").error(), "missing :c");
  EXPECT_EQ(field(decode("[]").value(), "a").error(), "expected EDN map");
  EXPECT_EQ(vector(doc).error(), "expected EDN vector");
}

// A result without a score prints "none", which keeps nothing measured apart from a measured 0, as
// in the dryer row with no candidates.
std::string report_outcome(std::string_view tool, std::vector<CollectedReport> reports) {
  const auto r = parse_report(tool, reports);
  if (!r) return "error: " + r.error();
  char value[64] = "none";
  if (r->value) std::snprintf(value, sizeof value, "%g", *r->value);
  return r->kind + " " + value + " " + r->details;
}

TEST(MetricsReports, TableOfReports) {
  const auto crap = [](std::string edn) { return std::vector<CollectedReport>{{".metrics/crap.edn", std::move(edn)}}; };
  const auto dry = [](std::string edn) { return std::vector<CollectedReport>{{".metrics/dry.edn", std::move(edn)}}; };
  // The crap score is the worst entry: 12.5, nil and 30 give 30, and nil still counts among the 3
  // functions. Mutation adds up across files: 4 + 2 killed and 1 + 1 survived make 6 of 8, or 75,
  // with notes.txt left out. Zero of both gives no score, as there is nothing to divide by. A
  // count may be written 1.0 but not 1.5, and 2^53 killed passes until another file adds 1
  // survivor.
  const struct {
    std::string tool;
    std::vector<CollectedReport> reports;
    std::string expected;
  } cases[] = {
      {"crapper", crap("{:entries [{:crap 12.5} {:crap nil} {:crap 30}]}"),
       "crap 30 Worst CRAP score across 3 functions; coverage provenance must be verified."},
      {"crapper", crap("{:entries []}"), "crap none Worst CRAP score across 0 functions; coverage provenance must be verified."},
      {"crapper", crap("{:entries [{:crap -1}]}"), "error: invalid :crap score"},
      {"crapper", crap("{:entries [{:crap \"12\"}]}"), "error: invalid :crap score"},
      {"crapper", crap("{:entries [{:name \"f\"}]}"), "error: missing :crap"},
      {"crapper", crap("{:entries [{:crap 1 :crap 2}]}"), "error: duplicate :crap"},
      {"crapper", crap("{:entries {}}"), "error: expected EDN vector"},
      {"crapper", {{".metrics/crap.edn", "{:entries []}"}, {"sub/.metrics/crap.edn", "{:entries []}"}},
       "error: multiple crapper reports"},
      {"crapper", {{".metrics/dry.edn", "{}"}}, "error: crapper did not produce an EDN report"},
      {"dryer", dry("{:candidates [1 2 3 4]}"), "duplication 4 4 candidate duplicate pairs."},
      {"dryer", dry("{:candidates []}"), "duplication 0 0 candidate duplicate pairs."},
      {"mutator",
       {{".metrics/mutate/a.edn", "{:forms [{:killed 4 :survived 1}]}"},
        {".metrics/mutate/b/c.edn", "{:forms [{:killed 2 :survived 1.0}]}"},
        {".metrics/mutate/notes.txt", "x"}},
       "mutation 75 6 killed, 2 survived; uncovered mutants excluded."},
      {"mutator", {{".metrics/mutate/a.edn", "{:forms [{:killed 0 :survived 0}]}"}},
       "mutation none 0 killed, 0 survived; uncovered mutants excluded."},
      {"mutator", {{".metrics/mutate/a.edn", "{:forms [{:killed 1.5 :survived 0}]}"}},
       "error: expected non-negative integer count"},
      {"mutator", {{".metrics/mutate/a.edn", "{:forms [{:killed -1 :survived 0}]}"}},
       "error: expected non-negative integer count"},
      {"mutator", {{".metrics/mutate/a.edn", "{:forms [{:killed 1e308 :survived 0}]}"}},
       "error: expected non-negative integer count"},
      {"mutator", {{".metrics/mutate/a.edn", "{:forms [{:killed 9007199254740992 :survived 0}]}"}},
       "mutation 100 9007199254740992 killed, 0 survived; uncovered mutants excluded."},
      {"mutator",
       {{".metrics/mutate/a.edn", "{:forms [{:killed 9007199254740992 :survived 0}]}"},
        {".metrics/mutate/b.edn", "{:forms [{:killed 0 :survived 1}]}"}},
       "error: expected non-negative integer count"},
      {"mutator", {}, "error: mutator did not produce an EDN report"},
      {"pytest", {}, "error: unknown metrics tool: pytest"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_outcome(c.tool, c.reports), c.expected) << c.tool;
}

// Past 2^53 a double drops units of a count, and killed × 100 rounds: the
// score must still be a number from 0 to 100.
TEST(MetricsReports, TheMutationScoreStaysWithin0And100) {
  // The first two counts are below 2^53, but a hundred times them is above it (784888396070182
  // becomes about 7.8e16), so the product may round before the division.
  const struct {
    const char* forms;
    double score;
  } cases[] = {
      {"{:killed 784888396070182 :survived 0}", 100},
      {"{:killed 5820457740962996 :survived 0}", 100},
      {"{:killed 1 :survived 2}", 100.0 / 3},
      {"{:killed 0 :survived 9007199254740992}", 0},
  };
  for (const auto& c : cases) {
    const auto r = parse_report("mutator", {{".metrics/mutate/a.edn", std::string("{:forms [") + c.forms + "]}"}});
    ASSERT_TRUE(r && r->value) << c.forms;
    // Doubles are compared exactly. For 1 of 3, dividing first and then multiplying by 100 would
    // give a neighbour of 100.0 / 3 and fail.
    EXPECT_EQ(*r->value, c.score) << c.forms;
  }
}

}  // namespace
}  // namespace tarvo::quality::metrics_report
