#include "memory_explorer/database.h"
#include "memory_explorer/fail_text.h"
#include "memory_explorer/identity.h"
#include "memory_explorer/paging.h"
#include "memory_explorer/timeline/timeline.h"

namespace tarvo::memory_explorer {

namespace {

// One character more than the preview shows, so that the cut is seen; the
// full length is measured by the database.
constexpr int64_t kPreviewFetchChars = kPreviewChars + 1;

// The columns and filters both page statements share (?1 project, ?5
// preview characters, ?7 previews wanted).
#define TARVO_TIMELINE_SELECT \
    "SELECT t.id, t.cwd, t.source_kind, o.source_updated_at, o.generated_at, o.rollout_slug, "  \
    "CASE WHEN ?7 THEN substr(CASE WHEN TRIM(COALESCE(o.rollout_summary,'')) != '' THEN o.rollout_summary ELSE "  \
    "o.raw_memory END, 1, ?5) ELSE '' END, "  \
    "CASE WHEN ?7 THEN LENGTH(CASE WHEN TRIM(COALESCE(o.rollout_summary,'')) != '' THEN o.rollout_summary ELSE "  \
    "o.raw_memory END) > ?5 ELSE 1 END "  \
    "FROM threads t JOIN stage1_outputs o ON o.thread_id=t.id "  \
    "WHERE (?1 IS NULL OR t.cwd=?1) "  \
    "AND (TRIM(COALESCE(o.raw_memory,'')) != '' OR TRIM(COALESCE(o.rollout_summary,'')) != '') "

// The first page. Its cursor condition is a constant here (?2 = 0), so the
// scan starts at the newest record and stops after the page.
constexpr std::string_view kTimelineSql =
    TARVO_TIMELINE_SELECT
    "AND (?2=0 OR o.source_updated_at < ?3 OR (o.source_updated_at = ?3 AND t.id < ?4)) "
    "ORDER BY o.source_updated_at DESC, t.id DESC LIMIT ?6";

// Every later page: the same rows in the same order, with the cursor
// written as a range on source_updated_at (and the thread id taken from the
// record's side of the join), so that an index on (source_updated_at,
// thread_id) seeks straight to the cursor instead of scanning every newer
// record again. ?2 has no place here; binding it is harmless.
constexpr std::string_view kTimelineAfterCursorSql =
    TARVO_TIMELINE_SELECT
    "AND o.source_updated_at <= ?3 AND (o.source_updated_at < ?3 OR o.thread_id < ?4) "
    "ORDER BY o.source_updated_at DESC, o.thread_id DESC LIMIT ?6";

#undef TARVO_TIMELINE_SELECT

Result<MemoryTimelineRecord> read_record(const sqlite::Stmt& st) {
  MemoryTimelineRecord record;
  record.thread_id = TRY(memory_text(st, 0));
  record.project_id = opaque_project_id(TRY(memory_text(st, 1)));
  record.source_kind = TRY(memory_text(st, 2));
  record.source_updated_at = TRY(st.integer(3));
  record.generated_at = TRY(st.integer(4));
  record.rollout_slug = TRY(memory_opt_text(st, 5));
  record.preview = truncate_chars(TRY(memory_text(st, 6)), kPreviewChars);
  record.has_more_content = TRY(st.integer(7)) != 0;
  return record;
}

}  // namespace

Result<MemoryTimelinePage> query_memory_timeline(sqlite::Db& db, const std::optional<std::string>& cwd,
                                                 const MemoryTimelineRequest& request) {
  const uint64_t size = page_size(request.limit);
  const bool preview = request.include_preview.value_or(true);
  const bool after_cursor = request.before_source_updated_at && request.before_thread_id;

  auto st = db.prepare(after_cursor ? kTimelineAfterCursorSql : kTimelineSql);
  if (!st) return err(texts::kTimelinePrepareFailed);
  st->bind(1, cwd)
      .bind(2, int64_t{after_cursor ? 1 : 0})
      .bind(3, request.before_source_updated_at.value_or(0))
      .bind(4, request.before_thread_id.value_or(""))
      .bind(5, kPreviewFetchChars)
      .bind(6, static_cast<int64_t>(size + 1))
      .bind(7, int64_t{preview ? 1 : 0});
  if (!st->binding()) return err(texts::kTimelineQueryFailed);

  MemoryTimelinePage page;
  while (true) {
    auto row = st->step();
    if (!row) return err(texts::kTimelineRecordInvalid);
    if (!*row) break;
    auto record = read_record(*st);
    if (!record) return err(texts::kTimelineRecordInvalid);
    page.records.push_back(std::move(*record));
  }
  if (page.records.size() > size) {
    page.records.resize(size);
    page.has_more = true;
    page.next_cursor = MemoryTimelineCursor{page.records.back().source_updated_at, page.records.back().thread_id};
  }
  return page;
}

Result<MemoryTimelinePage> list_memory_timeline_blocking(const std::optional<std::string>& binary,
                                                         const MemoryTimelineRequest& request) {
  const auto source = TRY(active_source(binary));
  auto db = TRY(open_memory_db(source));
  std::optional<std::string> cwd;
  if (request.project_id) cwd = TRY(project_for_id(db, *request.project_id));
  return query_memory_timeline(db, cwd, request);
}

}  // namespace tarvo::memory_explorer
