/*
 * Fetches one memory record and cuts its two texts to a shared byte budget. The blocking entry
 * point checks the thread id, opens the database and turns the project id into its cwd, then hands
 * over to the query. There a single statement returns texts already limited in characters together
 * with their full stored sizes, and comparing the two shows whether anything was left out.
 */
#include "memory_explorer/database.h"
#include "memory_explorer/fail_text.h"
#include "memory_explorer/identity.h"
#include "memory_explorer/timeline/timeline.h"
#include "support/text.h"

namespace tarvo::memory_explorer {

namespace {

// A NULL text reads as empty, as the listing takes it.
constexpr std::string_view kRecordSql =
    "SELECT t.id, t.source_kind, o.source_updated_at, o.generated_at, o.rollout_slug, "
    "substr(COALESCE(o.raw_memory,''), 1, ?3), substr(COALESCE(o.rollout_summary,''), 1, ?3), "
    "length(CAST(COALESCE(o.raw_memory,'') AS BLOB)), length(CAST(COALESCE(o.rollout_summary,'') AS BLOB)) "
    "FROM threads t JOIN stage1_outputs o ON o.thread_id=t.id WHERE t.id=?1 AND t.cwd=?2";

struct StoredRecord {
  MemoryTimelineDetail detail;  // texts not cut to the byte budget yet
  int64_t raw_bytes = 0;        // stored sizes
  int64_t summary_bytes = 0;
};

// Column numbers follow the select list of kRecordSql, so the two must change together. The first
// column that cannot be read ends the function, and the caller replaces that error with
// kRecordReadFailed.
Result<StoredRecord> read_row(const sqlite::Stmt& st) {
  StoredRecord row;
  row.detail.thread_id = TRY(memory_text(st, 0));
  row.detail.source_kind = TRY(memory_text(st, 1));
  row.detail.source_updated_at = TRY(st.integer(2));
  row.detail.generated_at = TRY(st.integer(3));
  row.detail.rollout_slug = TRY(memory_opt_text(st, 4));
  row.detail.raw_memory = TRY(memory_text(st, 5));
  row.detail.rollout_summary = TRY(memory_text(st, 6));
  row.raw_bytes = TRY(st.integer(7));
  row.summary_bytes = TRY(st.integer(8));
  return row;
}

}  // namespace

// The size limit counts the bytes of the id as given, white space included: 256 pass, 257 do not.
// Trimming only detects a blank id; the lookup later uses the untrimmed text.
Status check_thread_id(std::string_view thread_id) {
  if (thread_id.size() > kMaxThreadIdBytes || text::trim(thread_id).empty()) return err(texts::kInvalidThreadId);
  return {};
}

Result<MemoryTimelineDetail> query_memory_timeline_record(sqlite::Db& db, std::string_view cwd,
                                                          std::string_view thread_id) {
  auto st = db.prepare(kRecordSql);
  if (!st) return err(texts::kRecordReadFailed);
  st->bind(1, thread_id).bind(2, cwd).bind(3, static_cast<int64_t>(kMaxDetailChars));
  auto found = st->step();
  if (!found) return err(texts::kRecordReadFailed);
  // A thread that exists under another cwd also ends here, because the statement matches id and
  // cwd together.
  if (!*found) return err(texts::kRecordGone);
  auto row = read_row(*st);
  if (!row) return err(texts::kRecordReadFailed);

  MemoryTimelineDetail detail = std::move(row->detail);
  const uint64_t raw_stored = static_cast<uint64_t>(std::max<int64_t>(row->raw_bytes, 0));
  const uint64_t summary_stored = static_cast<uint64_t>(std::max<int64_t>(row->summary_bytes, 0));
  // A stored size above the fetched size means substr cut the text: 300000 ASCII characters arrive
  // as 262144 bytes, so the text is partial.
  const bool raw_partial = raw_stored > detail.raw_memory.size();
  const bool summary_partial = summary_stored > detail.rollout_summary.size();
  auto [raw, raw_cut] = truncate_utf8_bytes(detail.raw_memory, kDetailByteBudget);
  // The raw memory takes the budget first and the summary gets what remains: 1000000 raw bytes
  // leave 48576. The subtraction is unsigned, so it relies on the raw text having been cut to the
  // budget just before.
  auto [summary, summary_cut] = truncate_utf8_bytes(detail.rollout_summary, kDetailByteBudget - raw.size());
  detail.raw_memory = std::move(raw);
  detail.rollout_summary = std::move(summary);
  detail.truncated = raw_cut || summary_cut || raw_partial || summary_partial ||
                     raw_stored + summary_stored > kDetailByteBudget;
  return detail;
}

Result<MemoryTimelineDetail> read_memory_timeline_record_blocking(const std::optional<std::string>& binary,
                                                                  std::string_view project_id,
                                                                  std::string_view thread_id) {
  // Checked first, so a bad id fails before any database is opened.
  TRYV(check_thread_id(thread_id));
  const auto source = TRY(active_source(binary));
  auto db = TRY(open_memory_db(source));
  const auto cwd = TRY(project_for_id(db, project_id));
  return query_memory_timeline_record(db, cwd, thread_id);
}

}  // namespace tarvo::memory_explorer
