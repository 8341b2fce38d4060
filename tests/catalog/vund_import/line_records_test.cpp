/*
 * Pins down what the two line readers accept: read_vund_event for event lines and read_metadata
 * for metadata lines. Each takes one line of JSON text and answers with an optional record, which
 * is empty when the line is not a JSON object or when a field the reader knows has the wrong
 * shape. A table of lines checks what is accepted, and a few full lines check that the values land
 * in the right fields.
 */
#include "catalog/vund_import/line_records.h"

#include <gtest/gtest.h>

namespace tarvo::catalog::vund_import {
namespace {

TEST(VundEventLine, ValidAndInvalidLines) {
  // Unknown keys and nulls pass, so an object with nothing known in it is still a valid event. A
  // known key given twice, or holding another type than expected, rejects the whole line.
  const std::pair<const char*, bool> cases[] = {
      {R"({"type":"session","id":"a","cwd":"/x"})", true},
      {R"({"type":"session","unknown":{"x":[1,2]}})", true},
      {"  {\"type\":\"title\",\"title\":\"T\"} \t\r\n", true},
      {R"({"type":null,"id":null,"message":null,"timestamp":null})", true},
      {R"({})", true},
      {"", false},
      {"   ", false},
      {"42", false},
      {R"(["type"])", false},
      {R"({"type":"a","type":"b"})", false},
      {R"({"type":1})", false},
      {R"({"id":true})", false},
      {R"({"cwd":["/x"]})", false},
      {R"({"parentSession":{}})", false},
      {R"({"message":"text"})", false},
      {R"({"message":{"role":5}})", false},
      {R"({"message":{"role":"user","role":"assistant"}})", false},
      {R"({"type":"session"} x)", false},
      {R"({"type":"session")", false},
  };
  for (const auto& [line, valid] : cases) EXPECT_EQ(read_vund_event(line).has_value(), valid) << line;
}

TEST(VundEventLine, Fields) {
  auto e = read_vund_event(
      R"({"type":"message","id":"i","cwd":"/c","title":"t","parentSession":"p","timestamp":1.5,)"
      R"("message":{"role":"user","timestamp":"2024-01-01T00:00:00Z","content":[{"type":"text","text":"x"}]}})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, "message");
  EXPECT_EQ(e->id, "i");
  EXPECT_EQ(e->cwd, "/c");
  EXPECT_EQ(e->title, "t");
  EXPECT_EQ(e->parent_session, "p");
  ASSERT_TRUE(e->timestamp);
  // Timestamps stay raw JSON: 1.5 is still a float here, and the one inside message is still a
  // string.
  EXPECT_TRUE(e->timestamp->is_number_float());
  ASSERT_TRUE(e->message);
  EXPECT_EQ(e->message->role, "user");
  EXPECT_EQ(e->message->timestamp, Json("2024-01-01T00:00:00Z"));
}

TEST(MetadataLine, Layouts) {
  auto codex = read_metadata(R"({"type":"session_meta","payload":{"id":"c1","cwd":"/w","extra":1}})");
  ASSERT_TRUE(codex);
  ASSERT_TRUE(codex->payload);
  EXPECT_EQ(codex->payload->id, "c1");
  EXPECT_EQ(codex->payload->cwd, "/w");
  auto claude = read_metadata(R"({"sessionId":"s","cwd":"/w","message":{"a":1}})");
  ASSERT_TRUE(claude);
  EXPECT_EQ(claude->session_id, "s");
  // A line without a payload key leaves payload empty rather than failing, so one reader serves
  // both layouts.
  EXPECT_FALSE(claude->payload);

  for (const char* bad : {R"({"payload":"x"})", R"({"payload":{"id":1}})", R"({"sessionId":1})",
                          R"({"payload":{"cwd":"a","cwd":"b"}})", "[]", ""}) {
    EXPECT_FALSE(read_metadata(bad)) << bad;
  }
}

}  // namespace
}  // namespace tarvo::catalog::vund_import
