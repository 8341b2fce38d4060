// The explorer's status: whether the agent answers, with which memory
// backend, and whether its local memory database can be shown, with the
// number of memory projects and records.
//
//   MemoryExplorerStatus status = get_memory_explorer_status(binary, executor);  // never fails
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "background/executor.h"
#include "memory_explorer/source.h"
#include "registry/record.h"
#include "support/json.h"

namespace tarvo::memory_explorer {

namespace texts {
inline constexpr std::string_view kBackendUnknown = "Não consegui consultar o backend de memória do Vund.";
inline constexpr std::string_view kOnlyLocalShown = "O explorador mostra apenas a memória local do Vund. Backend ativo: ";
inline constexpr std::string_view kStatusJobFailed = "Não foi possível consultar a memória local do Vund.";
}  // namespace texts

struct MemoryExplorerStatus {
  bool vund_available = false;
  std::optional<std::string> backend;
  bool supported = false;
  bool database_available = false;
  uint64_t project_count = 0;
  uint64_t record_count = 0;
  std::optional<std::string> reason;
};
inline constexpr auto kMemoryExplorerStatus = record<MemoryExplorerStatus>(
    "MemoryExplorerStatus", field("vundAvailable", &MemoryExplorerStatus::vund_available),
    field("backend", &MemoryExplorerStatus::backend), field("supported", &MemoryExplorerStatus::supported),
    field("databaseAvailable", &MemoryExplorerStatus::database_available),
    field("projectCount", &MemoryExplorerStatus::project_count),
    field("recordCount", &MemoryExplorerStatus::record_count), field("reason", &MemoryExplorerStatus::reason));

// The status of the local backend once the source is known: the database
// opened and counted, or the reason it cannot be.
MemoryExplorerStatus local_status(const Result<VundMemorySource>& source);

// Works the status out on the calling thread; every failure becomes a
// status with a reason.
MemoryExplorerStatus status_blocking(const std::optional<std::string>& binary);

// status_blocking as one job of `executor`; a job that cannot be joined
// answers the status of a failed job.
MemoryExplorerStatus get_memory_explorer_status(const std::optional<std::string>& binary,
                                                const background::Executor& executor);

}  // namespace tarvo::memory_explorer
