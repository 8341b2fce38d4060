// The explorer's first page: one entry per memory project (a distinct
// working folder of the agent's memory database), matched with the catalog
// project of the same folder, searched, sorted and cut into pages.
//
//   auto catalog = TRY(memory_explorer_projects(catalog_state));   // under the catalog lock
//   auto page = TRY(list_memory_projects_blocking(binary, catalog, request));
//
// The catalog is read on its own read-only connection, and the lock is let
// go before the agent is asked anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/state.h"
#include "memory_explorer/source.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::memory_explorer {

namespace texts {
inline constexpr std::string_view kCatalogReadFailed = "não foi possível ler o catálogo local: ";
inline constexpr std::string_view kCatalogPrepareFailed = "não foi possível preparar a leitura do catálogo: ";
inline constexpr std::string_view kCatalogProtectFailed = "não foi possível proteger a leitura do catálogo: ";
inline constexpr std::string_view kUnnamedProject = "Projeto Vund";
}  // namespace texts

inline constexpr size_t kMaxSearchChars = 200;

// One catalog project that is not archived.
struct MemoryExplorerProject {
  std::string id;
  std::string name;
  std::string folder_path;
  std::optional<std::string> space_id;
  std::optional<std::string> space_name;
};

struct MemoryProjectSummary {
  std::string project_id;
  std::optional<std::string> catalog_project_id;
  std::optional<std::string> workspace_id;
  std::optional<std::string> workspace_name;
  std::string name;
  std::string location_label;
  bool registered = false;
  uint64_t thread_count = 0;
  uint64_t memory_record_count = 0;
  bool memory_root_available = false;
};
inline constexpr auto kMemoryProjectSummary = record<MemoryProjectSummary>(
    "MemoryProjectSummary", field("projectId", &MemoryProjectSummary::project_id),
    field("catalogProjectId", &MemoryProjectSummary::catalog_project_id),
    field("workspaceId", &MemoryProjectSummary::workspace_id),
    field("workspaceName", &MemoryProjectSummary::workspace_name), field("name", &MemoryProjectSummary::name),
    field("locationLabel", &MemoryProjectSummary::location_label),
    field("registered", &MemoryProjectSummary::registered), field("threadCount", &MemoryProjectSummary::thread_count),
    field("memoryRecordCount", &MemoryProjectSummary::memory_record_count),
    field("memoryRootAvailable", &MemoryProjectSummary::memory_root_available));

struct MemoryProjectRequest {
  std::optional<std::string> query{};
  std::optional<uint32_t> offset{};
  std::optional<uint32_t> limit{};
};

struct MemoryProjectPage {
  std::vector<MemoryProjectSummary> projects;
  uint64_t offset = 0;
  uint64_t limit = 0;
  uint64_t total = 0;
  bool has_more = false;
  bool truncated = false;
};
inline constexpr auto kMemoryProjectPage = record<MemoryProjectPage>(
    "MemoryProjectPage", field("projects", &MemoryProjectPage::projects, kMemoryProjectSummary),
    field("offset", &MemoryProjectPage::offset), field("limit", &MemoryProjectPage::limit),
    field("total", &MemoryProjectPage::total), field("hasMore", &MemoryProjectPage::has_more),
    field("truncated", &MemoryProjectPage::truncated));

// The non-archived catalog projects by name (ASCII case ignored), then id,
// on a read-only connection of its own. Run under the catalog lock.
Result<std::vector<MemoryExplorerProject>> memory_explorer_projects(const catalog::CatalogState& state);

// The memory work after the catalog read, for a source already resolved.
Result<MemoryProjectPage> list_memory_projects_in(const VundMemorySource& source,
                                                  const std::vector<MemoryExplorerProject>& catalog,
                                                  const MemoryProjectRequest& request);

// active_source, then list_memory_projects_in.
Result<MemoryProjectPage> list_memory_projects_blocking(const std::optional<std::string>& binary,
                                                        const std::vector<MemoryExplorerProject>& catalog,
                                                        const MemoryProjectRequest& request);

}  // namespace tarvo::memory_explorer
