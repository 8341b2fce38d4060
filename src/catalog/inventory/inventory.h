// The project session inventory: for every folder a session ran in, the
// sessions that the catalog, the agent, Claude Code, Codex and Antigravity
// hold, grouped by git repository, with a report per source.
//
//   auto answer = inventory(state, home, roots);   // read-only throughout
//
// The catalog is read once, on a read-only connection of its own, under
// the catalog lock; every file, snapshot and git question comes after the
// lock is released. Nothing is cached between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/inventory/project_map.h"
#include "catalog/inventory/sources.h"
#include "catalog/state.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::catalog::inventory {

inline constexpr const char* kRelativeOverride = "Os diretórios das fontes precisam ser caminhos absolutos.";

// Folder overrides, one per source; absent, empty or blank means none.
struct InventoryRoots {
  std::optional<std::string> vund;               // one more agent root, used as written
  std::optional<std::string> claude;             // replaces Claude Code's folder
  std::optional<std::string> codex;              // replaces Codex's two folders
  std::optional<std::string> antigravity;        // replaces the conversation folders
  std::optional<std::string> antigravity_state;  // replaces the state databases
};

struct ProjectInventory {
  std::vector<InventoryGroup> groups;
  std::vector<SourceStatus> sources;  // Vund, Claude Code, Codex, Antigravity
};

inline constexpr auto kProjectInventory =
    record<ProjectInventory>("ProjectInventory", field("groups", &ProjectInventory::groups, kInventoryGroup),
                             field("sources", &ProjectInventory::sources, kSourceStatus));

struct CatalogRow {
  std::string folder_path;
  std::optional<std::string> session_id;
  std::optional<std::string> session_file;
};

// Every project with each of its sessions (a project without sessions
// once, alone), read under the catalog lock on a read-only connection.
Result<std::vector<CatalogRow>> read_catalog_rows(const CatalogState& state);

Result<ProjectInventory> inventory(const CatalogState& state, const std::filesystem::path& home,
                                   const InventoryRoots& roots);

}  // namespace tarvo::catalog::inventory
