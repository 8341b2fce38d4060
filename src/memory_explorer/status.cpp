/*
 * Reports whether the agent's memory can be explored, turning each failure into a status with a
 * reason instead of an error. The backend is asked first, and only the local one leads on to
 * finding the source, opening the database and counting. The flags are set as each stage is
 * passed, so they show how far the check got.
 */
#include "memory_explorer/status.h"

#include "background/executor.h"
#include "memory_explorer/database.h"
#include "memory_explorer/source.h"

namespace tarvo::memory_explorer {

namespace {

// Folders are compared untrimmed, and a null or blank one is left out.
constexpr std::string_view kProjectCountSql = "SELECT COUNT(DISTINCT cwd) FROM threads WHERE TRIM(cwd) != ''";
// A record counts when either text is not blank. The join drops records whose thread no longer
// exists.
constexpr std::string_view kRecordCountSql =
    "SELECT COUNT(*) FROM stage1_outputs o JOIN threads t ON t.id=o.thread_id WHERE TRIM(t.cwd) != '' AND "
    "(TRIM(COALESCE(o.raw_memory,'')) != '' OR TRIM(COALESCE(o.rollout_summary,'')) != '')";

// A count that cannot be taken shows as none.
uint64_t count_of(sqlite::Db& db, std::string_view sql) {
  auto st = db.prepare(sql);
  if (!st) return 0;
  auto row = st->step();
  if (!row || !*row) return 0;
  auto value = st->integer(0);
  return value && *value > 0 ? static_cast<uint64_t>(*value) : 0;
}

MemoryExplorerStatus unavailable(std::string_view reason) {
  MemoryExplorerStatus status;
  status.reason = std::string(reason);
  return status;
}

}  // namespace

MemoryExplorerStatus status_blocking(const std::optional<std::string>& binary) {
  const auto output = query_vund_value(binary, {"config", "get", "memory.backend", "--json"});
  if (!output) return unavailable(texts::kBackendUnknown);
  const auto backend = parse_memory_backend(*output);
  if (!backend) return unavailable(texts::kBackendUnknown);
  // active_source asks for the backend again. If that second query fails, the status still says
  // local and supported, with the failure as its reason.
  if (*backend == kLocalBackend) return local_status(active_source(binary));

  MemoryExplorerStatus status;
  status.vund_available = true;
  status.backend = *backend;
  status.reason = std::string(texts::kOnlyLocalShown) + *backend + ".";
  return status;
}

MemoryExplorerStatus local_status(const Result<VundMemorySource>& source) {
  MemoryExplorerStatus status;
  status.vund_available = true;
  status.backend = std::string(kLocalBackend);
  status.supported = true;
  // A failed source is recast as a failed open, so one branch below reports both.
  auto db = source ? open_memory_db(*source) : Result<sqlite::Db>(fail(source.error()));
  if (!db) {
    status.reason = db.error();
    return status;
  }
  status.database_available = true;
  status.project_count = count_of(*db, kProjectCountSql);
  status.record_count = count_of(*db, kRecordCountSql);
  return status;
}

MemoryExplorerStatus get_memory_explorer_status(const std::optional<std::string>& binary,
                                                const background::Executor& executor) {
  // The job captures its own copy of the binary text, so it does not depend on the caller's
  // reference.
  auto status = executor.run([binary]() -> Result<MemoryExplorerStatus> { return status_blocking(binary); });
  return status ? std::move(*status) : unavailable(texts::kStatusJobFailed);
}

}  // namespace tarvo::memory_explorer
