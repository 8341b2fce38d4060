/*
 * Exposes the two session imports as commands. Each entry of the table ties a command name to a
 * handler, the field list of its arguments and the form of its result. The handler takes the
 * shared CatalogState from the call and runs the blocking import directly.
 */
#include "catalog/vund_import/commands.h"

#include "catalog/state.h"
#include "catalog/vund_import/import.h"

namespace tarvo::catalog::vund_import {

namespace {

struct ImportArgs {
  std::string project_id;
  std::optional<std::vector<std::string>> extra_roots;
};
constexpr auto kImportArgs = arguments<ImportArgs>(field("projectId", &ImportArgs::project_id),
                                                   field("extraRoots", &ImportArgs::extra_roots));

struct SyncArgs {
  std::optional<std::vector<std::string>> extra_roots;
};
constexpr auto kSyncArgs = arguments<SyncArgs>(field("extraRoots", &SyncArgs::extra_roots));

// An absent list and an empty one mean the same to the import: no extra roots.
std::vector<std::string> roots_or_none(const std::optional<std::vector<std::string>>& roots) {
  return roots.value_or(std::vector<std::string>{});
}

Result<ImportResult> import_vund_sessions(Call& c, const ImportArgs& a) {
  return import_vund_sessions_blocking(c.state<CatalogState>(), a.project_id, roots_or_none(a.extra_roots));
}

Result<ImportResult> sync_all_vund_sessions(Call& c, const SyncArgs& a) {
  return sync_all_vund_sessions_blocking(c.state<CatalogState>(), roots_or_none(a.extra_roots));
}

const Command kCommands[] = {
    {.name = "import_vund_sessions",
     .wire = wire<import_vund_sessions, kImportArgs, kImportResult>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "sync_all_vund_sessions",
     .wire = wire<sync_all_vund_sessions, kSyncArgs, kImportResult>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
};

}  // namespace

// The table is static, so the span stays valid for the whole run of the process.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog::vund_import
