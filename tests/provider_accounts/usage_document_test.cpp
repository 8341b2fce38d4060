/*
 * Tests the two steps from a usage document's text to the snapshot: reading it strictly, with
 * errors that carry line and column, and normalizing what was read. The error cases call the
 * reader directly; the others go through one helper that joins both steps with fixed times, so
 * whole JSON texts can be compared.
 */
#include "provider_accounts/usage_document.h"

#include <gtest/gtest.h>

namespace tarvo::provider_accounts {
namespace {

// 111 stands in for a missing generatedAt and 222 becomes fetchedLocallyAt. A document that fails
// to read is reported, then replaced by an empty one so the test can go on.
Json snapshot_of(const std::string& text) {
  auto usage = read_usage_document(text);
  EXPECT_TRUE(usage) << usage.error();
  return kVendorUsageSnapshot.encode(normalize_usage(usage.value_or(RawUsage{}), 111, 222));
}

// The column is that of the last byte read when the fault shows: `{"reports":` takes 11 columns
// and null the next four, hence 15. A missing field is noticed at the object's closing brace, a
// duplicate at the end of the second key. 1e3 is refused although it is whole, and
// 9223372036854775808 is one past the largest i64.
TEST(UsageDocument, InvalidDocumentsNameTheFaultAndWhere) {
  struct Case {
    const char* document;
    const char* error;
  } cases[] = {
      {R"({"reports":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"reports":[{}]})", "missing field `provider` at line 1 column 14"},
      {R"({"generatedAt":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 18"},
      {R"({"generatedAt":1e3})", "invalid type: floating point `1000.0`, expected i64 at line 1 column 18"},
      {R"({"generatedAt":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 34"},
      {R"({"generatedAt":1,"generatedAt":2})", "duplicate field `generatedAt` at line 1 column 30"},
      {"{\"reports\":[{\"provider\":\"a\",\n\"limits\":[{\"id\":\"x\",\"label\":\"y\"}]}]}",
       "missing field `amount` at line 2 column 32"},
      {R"({"reports":[{"provider":"a","metadata":null}]})", "invalid type: null, expected a map at line 1 column 43"},
      {R"({"accountsWithoutUsage":[{"provider":7}]})", "invalid type: integer `7`, expected a string at line 1 column 38"},
      {"hello\n{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto usage = read_usage_document(c.document);
    // Must stop here on a success, since error() is read next.
    ASSERT_FALSE(usage) << c.document;
    EXPECT_EQ(usage.error(), c.error) << c.document;
  }
}

// Repeating an unknown key such as "schema" is no duplicate error. Inside the amount unknown keys
// survive, and the last value wins: credits ends as 2, not {"a":1}. Whole numbers come out as
// floating point, 3 as 3.0.
TEST(UsageDocument, UnknownKeysAreSkippedOrKeptInTheAmount) {
  const Json snapshot = snapshot_of(R"({"schema":1,"schema":2,"reports":[{"provider":"openai","other":[1],
    "limits":[{"id":"d","label":"Dia","amount":{"used":3,"limit":10.5,"unit":"req","credits":{"a":1},"credits":2},
    "extra":true}],"notes":["n"]}]}

)");
  const Json& limit = snapshot["reports"][0]["limits"][0];
  EXPECT_EQ(json::dump_compact(limit),
            R"({"id":"d","label":"Dia","window":null,"amount":{"used":3.0,"limit":10.5,"remaining":null,)"
            R"("usedFraction":null,"remainingFraction":null,"unit":"req","credits":2},"status":null})");
  EXPECT_EQ(snapshot["reports"][0]["notes"], Json::array({"n"}));
}

// The key and the label are chosen separately. A numeric accountId is passed over for the email,
// but an empty string still counts as a key, while the label falls to the email.
TEST(UsageDocument, AccountKeysAndLabelsComeFromTheMetadata) {
  struct Case {
    const char* metadata;
    Json key;
    Json label;
  } cases[] = {
      {R"({"accountId":5,"email":"a@b"})", "a@b", "a@b"},
      {R"({"orgId":"org","orgName":"Org"})", "org", "Org"},
      {R"({"accountId":"","email":"a@b"})", "", "a@b"},
      {R"({})", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const Json report = snapshot_of(std::string(R"({"reports":[{"provider":"p","metadata":)") + c.metadata + "}]}")["reports"][0];
    EXPECT_EQ(report["accountKey"], c.key) << c.metadata;
    EXPECT_EQ(report["accountLabel"], c.label) << c.metadata;
  }
  // Absent metadata becomes an empty object, whereas an explicit null is refused by the reader.
  const Json bare = snapshot_of(R"({"reports":[{"provider":"p"}]})")["reports"][0];
  EXPECT_EQ(json::dump_compact(bare),
            R"({"provider":"p","accountKey":null,"accountLabel":null,"metadata":{},"fetchedAt":null,"limits":[],"notes":[]})");
}

TEST(UsageDocument, TheSnapshotKeepsTheDocumentsTimeOrTakesTheClocks) {
  EXPECT_EQ(json::dump_compact(snapshot_of("{}")),
            R"({"generatedAt":111,"fetchedLocallyAt":222,"stale":false,"error":null,"reports":[],"accountsWithoutUsage":[]})");
  // A time in the document is taken as it is, even a negative one.
  EXPECT_EQ(snapshot_of(R"({"generatedAt":-4})")["generatedAt"], -4);
  EXPECT_EQ(snapshot_of(R"({"accountsWithoutUsage":[{"provider":"x"}]})")["accountsWithoutUsage"],
            Json::parse(R"([{"provider":"x","type":null}])"));
}

}  // namespace
}  // namespace tarvo::provider_accounts
