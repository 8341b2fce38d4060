// The memory timeline: the agent's memory records (one per past session
// that it condensed), newest first, page by page with a short preview, and
// one record whole within a 1 MiB budget.
//
//   auto page = TRY(list_memory_timeline_blocking(binary, request));
//   auto detail = TRY(read_memory_timeline_record_blocking(binary, project_id, thread_id));
//
// Pages are cut by a keyset cursor (source_updated_at, thread id), so the
// agent writing meanwhile never repeats or skips a record already passed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::memory_explorer {

namespace texts {
inline constexpr std::string_view kTimelinePrepareFailed = "Não foi possível preparar a linha do tempo do Vund.";
inline constexpr std::string_view kTimelineQueryFailed = "Não foi possível consultar a linha do tempo do Vund.";
inline constexpr std::string_view kTimelineRecordInvalid = "Um registro da linha do tempo do Vund está inválido.";
inline constexpr std::string_view kInvalidThreadId = "O identificador da sessão Vund é inválido.";
inline constexpr std::string_view kRecordGone = "O registro de memória não existe mais no projeto selecionado.";
inline constexpr std::string_view kRecordReadFailed = "Não foi possível ler o registro de memória selecionado.";
}  // namespace texts

inline constexpr size_t kPreviewChars = 360;
inline constexpr size_t kMaxDetailChars = 262144;
inline constexpr size_t kDetailByteBudget = 1048576;
inline constexpr size_t kMaxThreadIdBytes = 256;

struct MemoryTimelineRecord {
  std::string project_id;
  std::string thread_id;
  std::string source_kind;
  int64_t source_updated_at = 0;
  int64_t generated_at = 0;
  std::optional<std::string> rollout_slug;
  std::string preview;
  bool has_more_content = true;
};
inline constexpr auto kMemoryTimelineRecord = record<MemoryTimelineRecord>(
    "MemoryTimelineRecord", field("projectId", &MemoryTimelineRecord::project_id),
    field("threadId", &MemoryTimelineRecord::thread_id), field("sourceKind", &MemoryTimelineRecord::source_kind),
    field("sourceUpdatedAt", &MemoryTimelineRecord::source_updated_at),
    field("generatedAt", &MemoryTimelineRecord::generated_at),
    field("rolloutSlug", &MemoryTimelineRecord::rollout_slug), field("preview", &MemoryTimelineRecord::preview),
    field("hasMoreContent", &MemoryTimelineRecord::has_more_content));

struct MemoryTimelineCursor {
  int64_t source_updated_at = 0;
  std::string thread_id;
};
inline constexpr auto kMemoryTimelineCursor = record<MemoryTimelineCursor>(
    "MemoryTimelineCursor", field("sourceUpdatedAt", &MemoryTimelineCursor::source_updated_at),
    field("threadId", &MemoryTimelineCursor::thread_id));

struct MemoryTimelinePage {
  std::vector<MemoryTimelineRecord> records;
  std::optional<MemoryTimelineCursor> next_cursor;
  bool has_more = false;
};
inline constexpr auto kMemoryTimelinePage = record<MemoryTimelinePage>(
    "MemoryTimelinePage", field("records", &MemoryTimelinePage::records, kMemoryTimelineRecord),
    field("nextCursor", &MemoryTimelinePage::next_cursor, kMemoryTimelineCursor),
    field("hasMore", &MemoryTimelinePage::has_more));

struct MemoryTimelineDetail {
  std::string thread_id;
  std::string source_kind;
  int64_t source_updated_at = 0;
  int64_t generated_at = 0;
  std::optional<std::string> rollout_slug;
  std::string raw_memory;
  std::string rollout_summary;
  bool truncated = false;
};
inline constexpr auto kMemoryTimelineDetail = record<MemoryTimelineDetail>(
    "MemoryTimelineDetail", field("threadId", &MemoryTimelineDetail::thread_id),
    field("sourceKind", &MemoryTimelineDetail::source_kind),
    field("sourceUpdatedAt", &MemoryTimelineDetail::source_updated_at),
    field("generatedAt", &MemoryTimelineDetail::generated_at),
    field("rolloutSlug", &MemoryTimelineDetail::rollout_slug), field("rawMemory", &MemoryTimelineDetail::raw_memory),
    field("rolloutSummary", &MemoryTimelineDetail::rollout_summary),
    field("truncated", &MemoryTimelineDetail::truncated));

struct MemoryTimelineRequest {
  std::optional<std::string> project_id{};
  std::optional<int64_t> before_source_updated_at{};
  std::optional<std::string> before_thread_id{};
  std::optional<uint32_t> limit{};
  std::optional<bool> include_preview{};
};

// One page on an open memory database; `cwd` limits it to one project.
Result<MemoryTimelinePage> query_memory_timeline(sqlite::Db& db, const std::optional<std::string>& cwd,
                                                 const MemoryTimelineRequest& request);

Result<MemoryTimelinePage> list_memory_timeline_blocking(const std::optional<std::string>& binary,
                                                         const MemoryTimelineRequest& request);

// A thread id of 1 to 256 bytes that is not only white space.
Status check_thread_id(std::string_view thread_id);

// One record of the project at `cwd` on an open memory database.
Result<MemoryTimelineDetail> query_memory_timeline_record(sqlite::Db& db, std::string_view cwd,
                                                          std::string_view thread_id);

Result<MemoryTimelineDetail> read_memory_timeline_record_blocking(const std::optional<std::string>& binary,
                                                                  std::string_view project_id,
                                                                  std::string_view thread_id);

}  // namespace tarvo::memory_explorer
