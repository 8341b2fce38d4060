#include "memory_explorer/timeline/timeline.h"

#include <gtest/gtest.h>

#include "memory_explorer/commands.h"
#include "memory_explorer/database.h"
#include "memory_env.h"

namespace tarvo::memory_explorer {
namespace {

namespace t = texts;
using testing::error_of;
using testing::MemoryRecord;
using testing::MemoryTest;

constexpr const char* kCwd = "/home/ana/app";

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

class TimelineTest : public MemoryTest {
 protected:
  void records(const std::vector<MemoryRecord>& list) {
    auto db = create_database();
    for (const auto& r : list) add_record(db, r);
  }

  MemoryTimelinePage page(MemoryTimelineRequest request = {}, std::optional<std::string> cwd = std::nullopt) {
    auto db = open_memory_db(source());
    EXPECT_TRUE(db) << db.error();
    if (!db) return {};
    auto listed = query_memory_timeline(*db, cwd, request);
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : MemoryTimelinePage{};
  }

  Result<MemoryTimelineDetail> detail(const std::string& thread_id, const std::string& cwd = kCwd) {
    auto db = open_memory_db(source());
    if (!db) return fail(db.error());
    return query_memory_timeline_record(*db, cwd, thread_id);
  }

  static std::vector<std::string> ids(const MemoryTimelinePage& p) {
    std::vector<std::string> out;
    for (const auto& r : p.records) out.push_back(r.thread_id);
    return out;
  }
};

using Ids = std::vector<std::string>;

TEST_F(TimelineTest, CursorPagesNewestFirstAcrossEqualTimes) {
  records({{"x1", kCwd, 100}, {"x2", kCwd, 100}, {"x3", kCwd, 100}, {"y", kCwd, 90}, {"z", kCwd, 110}});
  auto first = page({.limit = 2});
  EXPECT_EQ(ids(first), (Ids{"z", "x3"}));
  ASSERT_TRUE(first.has_more);
  EXPECT_EQ(kMemoryTimelinePage.encode(first)["nextCursor"], Json({{"sourceUpdatedAt", 100}, {"threadId", "x3"}}));

  auto second = page({.before_source_updated_at = 100, .before_thread_id = "x3", .limit = 2});
  EXPECT_EQ(ids(second), (Ids{"x2", "x1"}));
  auto third = page({.before_source_updated_at = second.next_cursor->source_updated_at,
                     .before_thread_id = second.next_cursor->thread_id,
                     .limit = 2});
  EXPECT_EQ(ids(third), (Ids{"y"}));
  EXPECT_FALSE(third.has_more);
  EXPECT_TRUE(kMemoryTimelinePage.encode(third)["nextCursor"].is_null());

  // Half a cursor is no cursor.
  EXPECT_EQ(ids(page({.before_source_updated_at = 100, .limit = 2})), (Ids{"z", "x3"}));
  EXPECT_EQ(ids(page({.before_thread_id = "x3", .limit = 2})), (Ids{"z", "x3"}));
  // Exactly a page: no more; one more than a page: one left over.
  EXPECT_FALSE(page({.limit = 5}).has_more);
  auto four = page({.limit = 4});
  EXPECT_TRUE(four.has_more);
  EXPECT_EQ(ids(page({.before_source_updated_at = 100, .before_thread_id = "x1", .limit = 4})), (Ids{"y"}));
  EXPECT_EQ(page({.limit = 0}).records.size(), 1u);
}

// The statement every page used to run, cursor condition and all: later
// pages now run one that an index serves, and must answer the same rows.
constexpr std::string_view kReferenceSql =
    "SELECT t.id, t.cwd, t.source_kind, o.source_updated_at, o.generated_at, o.rollout_slug, "
    "CASE WHEN ?7 THEN substr(CASE WHEN TRIM(COALESCE(o.rollout_summary,'')) != '' THEN o.rollout_summary ELSE "
    "o.raw_memory END, 1, ?5) ELSE '' END, "
    "CASE WHEN ?7 THEN LENGTH(CASE WHEN TRIM(COALESCE(o.rollout_summary,'')) != '' THEN o.rollout_summary ELSE "
    "o.raw_memory END) > ?5 ELSE 1 END "
    "FROM threads t JOIN stage1_outputs o ON o.thread_id=t.id "
    "WHERE (?1 IS NULL OR t.cwd=?1) "
    "AND (TRIM(COALESCE(o.raw_memory,'')) != '' OR TRIM(COALESCE(o.rollout_summary,'')) != '') "
    "AND (?2=0 OR o.source_updated_at < ?3 OR (o.source_updated_at = ?3 AND t.id < ?4)) "
    "ORDER BY o.source_updated_at DESC, t.id DESC LIMIT ?6";

TEST_F(TimelineTest, CursorPagesAnswerTheRowsOfTheReferenceStatement) {
  {
    auto db = create_database();
    ASSERT_TRUE(db.exec("CREATE INDEX updated ON stage1_outputs (source_updated_at DESC, thread_id DESC)"));
    const std::vector<MemoryRecord> list = {
        {"a", kCwd, 300},  {"b", "/srv/api", 300}, {"c", kCwd, 300}, {"d", kCwd, 200},
        {"e", "/srv/api", 200}, {"f", kCwd, 100},  {"g", kCwd, -5},  {"h", "/srv/api", 0},
        {.thread_id = "blank", .cwd = kCwd, .updated_at = 200, .raw = "  ", .summary = std::nullopt},
        {.thread_id = "summary-only", .cwd = kCwd, .updated_at = 100, .raw = std::nullopt, .summary = "resumo"},
        {"\xc3\xa9", kCwd, 300}, {"A", kCwd, 300}, {"", kCwd, 200},
    };
    for (const auto& r : list) add_record(db, r);
  }
  struct Cursor {
    int64_t at;
    std::string thread;
  };
  const std::vector<Cursor> cursors = {
      {300, "c"}, {300, "b"}, {300, "a"}, {300, "A"}, {300, ""}, {300, "\xc3\xa9"}, {300, "zz"}, {300, "\xff"},
      {200, "e"}, {200, "d"}, {200, "blank"}, {200, ""}, {100, "f"}, {100, "summary-only"}, {0, "h"}, {-5, "g"},
      {301, ""},  {1000, "z"}, {-6, "z"},  {150, "x"}, {INT64_MAX, ""}, {INT64_MIN, "\xff"},
  };
  auto db = open_memory_db(source());
  ASSERT_TRUE(db) << db.error();
  auto reference = db->prepare(kReferenceSql);
  ASSERT_TRUE(reference) << reference.error();
  for (const std::optional<std::string>& cwd : {std::optional<std::string>(), std::optional<std::string>(kCwd)}) {
    for (const Cursor& cursor : cursors) {
      for (const uint32_t limit : {1u, 3u, 100u}) {
        SCOPED_TRACE(cursor.thread + " @ " + std::to_string(cursor.at) + " / " + cwd.value_or("all") + " / " +
                     std::to_string(limit));
        reference->reset();
        reference->bind(1, cwd).bind(2, int64_t{1}).bind(3, cursor.at).bind(4, cursor.thread);
        reference->bind(5, int64_t{kPreviewChars + 1}).bind(6, int64_t{limit}).bind(7, int64_t{1});
        Ids expected;
        std::vector<std::string> previews;
        while (*reference->step()) {
          expected.push_back(*reference->text(0));
          previews.push_back(*reference->text(6));
        }
        const auto listed =
            query_memory_timeline(*db, cwd, {.before_source_updated_at = cursor.at, .before_thread_id = cursor.thread,
                                             .limit = limit});
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_EQ(ids(*listed), expected);
        for (size_t i = 0; i < listed->records.size() && i < previews.size(); ++i) {
          EXPECT_EQ(listed->records[i].preview, previews[i]);
        }
      }
    }
  }
}

TEST_F(TimelineTest, PagesHoldAtMostOneHundred) {
  std::vector<MemoryRecord> list;
  for (int i = 0; i < 101; ++i) list.push_back({"t" + std::to_string(i), kCwd, i});
  records(list);
  EXPECT_EQ(page({.limit = 1000}).records.size(), 100u);
  EXPECT_EQ(page().records.size(), 50u);
}

TEST_F(TimelineTest, PreviewsOfTheChosenText) {
  records({
      {.thread_id = "a360", .cwd = kCwd, .updated_at = 9, .raw = repeat("é", 360)},
      {.thread_id = "a361", .cwd = kCwd, .updated_at = 8, .raw = repeat("é", 361)},
      {.thread_id = "a362", .cwd = kCwd, .updated_at = 7, .raw = repeat("é", 362)},
      {.thread_id = "blank-summary", .cwd = kCwd, .updated_at = 6, .raw = "bruta", .summary = "   "},
      {.thread_id = "summary", .cwd = kCwd, .updated_at = 5, .raw = "bruta", .summary = "resumo", .slug = "s-1"},
      {.thread_id = "nothing", .cwd = kCwd, .updated_at = 4, .raw = " ", .summary = std::nullopt},
      {.thread_id = "null-raw", .cwd = kCwd, .updated_at = 3, .raw = std::nullopt, .summary = "só resumo"},
  });
  const auto listed = page();
  ASSERT_EQ(ids(listed), (Ids{"a360", "a361", "a362", "blank-summary", "summary", "null-raw"}));
  const auto& r = listed.records;
  EXPECT_EQ(r[0].preview, repeat("é", 360));
  EXPECT_FALSE(r[0].has_more_content);
  EXPECT_EQ(r[1].preview, repeat("é", 360) + "…");
  EXPECT_FALSE(r[1].has_more_content);  // the cut shows, the flag does not
  EXPECT_EQ(r[2].preview, repeat("é", 360) + "…");
  EXPECT_TRUE(r[2].has_more_content);
  EXPECT_EQ(r[3].preview, "bruta");
  EXPECT_EQ(r[5].preview, "só resumo");
  EXPECT_EQ(kMemoryTimelineRecord.encode(r[4]).dump(), Json({{"projectId", opaque_project_id(kCwd)},
                                         {"threadId", "summary"},
                                         {"sourceKind", "cli"},
                                         {"sourceUpdatedAt", 5},
                                         {"generatedAt", 6},
                                         {"rolloutSlug", "s-1"},
                                         {"preview", "resumo"},
                                         {"hasMoreContent", false}})
                                       .dump());

  for (const auto& record : page({.include_preview = false}).records) {
    EXPECT_EQ(record.preview, "");
    EXPECT_TRUE(record.has_more_content);
  }
}

TEST_F(TimelineTest, ProjectsApartOrAllTogether) {
  records({{"a", kCwd, 3}, {"b", "/srv/api", 2}, {"c", kCwd, 1}});
  const auto all = page();
  EXPECT_EQ(ids(all), (Ids{"a", "b", "c"}));
  EXPECT_EQ(all.records[1].project_id, opaque_project_id("/srv/api"));
  EXPECT_EQ(ids(page({}, std::string(kCwd))), (Ids{"a", "c"}));
}

TEST_F(TimelineTest, RecordsWithinTheirBudgets) {
  records({
      {.thread_id = "fits", .cwd = kCwd, .raw = "bruta", .summary = "resumo", .slug = "s"},
      {.thread_id = "long", .cwd = kCwd, .raw = std::string(300000, 'a'), .summary = "resumo"},
      {.thread_id = "wide", .cwd = kCwd, .raw = repeat("😀", 262144), .summary = "resumo"},
      {.thread_id = "wide-alone", .cwd = kCwd, .raw = repeat("😀", 262144), .summary = ""},
      {.thread_id = "null-summary", .cwd = kCwd, .raw = "bruta", .summary = std::nullopt},
      {.thread_id = "null-raw", .cwd = kCwd, .raw = std::nullopt, .summary = "resumo"},
  });
  EXPECT_EQ(kMemoryTimelineDetail.encode(detail("fits").value()).dump(), Json({{"threadId", "fits"},
                                                           {"sourceKind", "cli"},
                                                           {"sourceUpdatedAt", 0},
                                                           {"generatedAt", 1},
                                                           {"rolloutSlug", "s"},
                                                           {"rawMemory", "bruta"},
                                                           {"rolloutSummary", "resumo"},
                                                           {"truncated", false}})
                                                         .dump());
  const auto long_one = detail("long").value();
  EXPECT_EQ(long_one.raw_memory, std::string(262144, 'a'));
  EXPECT_EQ(long_one.rollout_summary, "resumo");
  EXPECT_TRUE(long_one.truncated);

  const auto wide = detail("wide").value();
  EXPECT_EQ(wide.raw_memory.size(), 1048576u);
  EXPECT_EQ(wide.rollout_summary, "");
  EXPECT_TRUE(wide.truncated);
  EXPECT_FALSE(detail("wide-alone").value().truncated);

  const auto null_summary = detail("null-summary").value();
  EXPECT_EQ(null_summary.raw_memory, "bruta");
  EXPECT_EQ(null_summary.rollout_summary, "");
  EXPECT_FALSE(null_summary.truncated);
  EXPECT_EQ(detail("null-raw").value().raw_memory, "");

  EXPECT_EQ(error_of(detail("gone")), t::kRecordGone);
  EXPECT_EQ(error_of(detail("fits", "/srv/other")), t::kRecordGone);
}

TEST_F(TimelineTest, ThreadIdentifiersAreCheckedBeforeTheAgent) {
  EXPECT_TRUE(check_thread_id(std::string(256, 'a')));
  for (const std::string& bad : {std::string(257, 'a'), std::string("  \t"), std::string()}) {
    EXPECT_EQ(error_of(check_thread_id(bad)), t::kInvalidThreadId);
  }
  records({{"a", kCwd, 1}});
  const auto registry = tarvo::testing::registry_of(commands());
  const AppHandle app(tarvo::testing::test_context());
  const std::string id = opaque_project_id(kCwd);
  EXPECT_EQ(error_of(registry.invoke("read_memory_timeline_record",
                                     {{"binary", agent()}, {"projectId", id}, {"threadId", std::string(257, 'a')}},
                                     app)),
            t::kInvalidThreadId);
  EXPECT_TRUE(agent_runs().empty());

  auto record = registry.invoke("read_memory_timeline_record",
                                {{"binary", agent()}, {"projectId", id}, {"threadId", "a"}}, app);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ((*record)["rawMemory"], "memória");
  auto listed = registry.invoke("list_memory_timeline", {{"binary", agent()}, {"projectId", id}, {"limit", 1}}, app);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["records"].size(), 1u);
  EXPECT_EQ(error_of(registry.invoke("list_memory_timeline", {{"binary", agent()}, {"projectId", "xyz"}}, app)),
            t::kInvalidProjectId);
}

}  // namespace
}  // namespace tarvo::memory_explorer
