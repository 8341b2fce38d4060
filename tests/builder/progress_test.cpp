/*
 * Checks how progress events are filtered by batch, stamped, appended to a log and read back.
 * Single lines go straight to the filter; the log tests fill a file in a temporary folder, through
 * the appender or as raw text, and read it for goal g1 at time 7. A read gives at most the last
 * 400 matching events and fails past a size limit. Reader and appender alike must refuse a link
 * and not wait on a FIFO.
 */
#include "builder/progress.h"

#include <gtest/gtest.h>

#include "testlib/no_wait.h"
#include "testlib/test_env.h"

namespace tarvo::builder {
namespace {

class ProgressLogTest : public testing::TempEnvTest {
 protected:
  // Only names the file: a test may start with no log or put a link or FIFO there.
  std::filesystem::path log() const { return root() / "batch.events.jsonl"; }
};

TEST(ProgressLine, OnlyThisBatchsEventsPass) {
  const std::string prefix(kEventPrefix);
  EXPECT_TRUE(accept_progress_line(prefix + R"({"goalId":"g1","requestedAt":7,"stage":"s"})", "g1", 7));
  EXPECT_FALSE(accept_progress_line(prefix + R"({"goalId":"g1","requestedAt":8})", "g1", 7));
  EXPECT_FALSE(accept_progress_line(prefix + R"({"goalId":"g2","requestedAt":7})", "g1", 7));
  // The time must be a number; the same digit as a string does not match.
  EXPECT_FALSE(accept_progress_line(prefix + R"({"goalId":"g1","requestedAt":"7"})", "g1", 7));
  EXPECT_FALSE(accept_progress_line(prefix + R"({"goalId":"g1","requestedAt":7} x)", "g1", 7));
  EXPECT_FALSE(accept_progress_line(R"({"goalId":"g1","requestedAt":7})", "g1", 7));
  const Json stamped = stamp_event(Json{{"stage", "s"}, {"goalId", "g1"}}, "g1", 7, 1);
  // Stamping adds an event id, made of goal, time and sequence, and the sequence itself, but no
  // requestedAt.
  EXPECT_EQ(json::dump_compact(stamped), R"({"eventId":"g1:7:1","goalId":"g1","sequence":1,"stage":"s"})");
}

TEST_F(ProgressLogTest, AnswersTheLast400OfThisBatch) {
  // A log that does not exist yet is an empty history, not an error.
  EXPECT_EQ(read_progress_log(log(), "g1", 7).value(), Json::array());
  for (uint64_t n = 1; n <= 450; ++n) {
    append_progress_log(log(), stamp_event(Json{{"goalId", "g1"}, {"requestedAt", 7}}, "g1", 7, n));
    // Nine events of another batch are mixed in. They must not use up places among the 400, so of
    // 450 matching events the first kept is 51.
    if (n % 50 == 0) append_progress_log(log(), Json{{"goalId", "g1"}, {"requestedAt", 8}});
  }
  write_file(log(), read_file(log()) + "{\"goalId\":\"g1\",\"requ");  // a line still being written
  const Json events = read_progress_log(log(), "g1", 7).value();
  ASSERT_EQ(events.size(), 400u);
  EXPECT_EQ(events.front()["sequence"], 51);
  EXPECT_EQ(events.back()["sequence"], 450);
}

TEST_F(ProgressLogTest, ReadsExactly4MiBAndRefusesOneByteMore) {
  const std::string line = R"({"goalId":"g1","requestedAt":7})";
  // The 2 leaves room for this line's newline and for the one that ends the padding.
  std::string body;
  while (body.size() + line.size() + 2 <= kProgressLogLimit) body += line + "\n";
  body += std::string(kProgressLogLimit - body.size() - 1, ' ') + "\n";  // white space parses as nothing
  ASSERT_EQ(body.size(), kProgressLogLimit);
  write_file(log(), body);
  EXPECT_EQ(read_progress_log(log(), "g1", 7).value().size(), 400u);
  write_file(log(), body + " ");
  EXPECT_EQ(read_progress_log(log(), "g1", 7).error(), "O histórico do Builder ultrapassou o limite de leitura segura.");
}

TEST_F(ProgressLogTest, AnAppendNeverFollowsALinkNorWaitsOnAFifo) {
  write_file(root() / "elsewhere", "kept\n");
  const Json event = stamp_event(Json{{"goalId", "g1"}, {"requestedAt", 7}}, "g1", 7, 1);
  // The link comes second, so it is what still stands at the name when the checks after the loop
  // run.
  for (const bool fifo : {true, false}) {
    if (fifo) {
      testing::make_fifo(log());
    } else {
      testing::make_link(log(), root() / "elsewhere");
    }
    testing::without_waiting_on(log(), [&] { append_progress_log(log(), event); });
  }
  EXPECT_EQ(read_file(root() / "elsewhere"), "kept\n");
  EXPECT_TRUE(std::filesystem::is_symlink(log()));
  // With the link gone the same event is stored twice, which shows the event itself was not what
  // kept it out.
  std::filesystem::remove(log());
  append_progress_log(log(), event);
  append_progress_log(log(), event);
  EXPECT_EQ(read_progress_log(log(), "g1", 7).value().size(), 2u);
}

TEST_F(ProgressLogTest, AReadNeverFollowsALinkNorWaitsOnAFifo) {
  // What the appender refuses to write through is no history: neither the
  // lines of the file a link leads to nor, for one leading nowhere, none.
  write_file(root() / "elsewhere", json::dump_compact(Json{{"goalId", "g1"}, {"requestedAt", 7}}) + "\n");
  const std::string opening = "não foi possível abrir o histórico do Builder: ";
  for (const auto& target : {root() / "elsewhere", root() / "nowhere"}) {
    testing::make_link(log(), target);
    const auto read = read_progress_log(log(), "g1", 7);
    ASSERT_FALSE(read.has_value()) << target;
    EXPECT_TRUE(read.error().starts_with(opening)) << read.error();
    std::filesystem::remove(log());
  }
  testing::make_fifo(log());
  testing::without_waiting_on(log(), [&] { EXPECT_FALSE(read_progress_log(log(), "g1", 7).has_value()); });
}

}  // namespace
}  // namespace tarvo::builder
