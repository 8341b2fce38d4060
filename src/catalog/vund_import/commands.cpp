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

std::vector<std::string> roots_or_none(const std::optional<std::vector<std::string>>& roots) {
  return roots.value_or(std::vector<std::string>{});
}

Result<Json> as_json(Result<ImportResult> result) {
  if (!result) return fail(std::move(result).error());
  return to_json(*result);
}

Result<Json> import_vund_sessions(Call& c) {
  const auto& a = c.args<ImportArgs>();
  return as_json(import_vund_sessions_blocking(c.state<CatalogState>(), a.project_id, roots_or_none(a.extra_roots)));
}

Result<Json> sync_all_vund_sessions(Call& c) {
  return as_json(sync_all_vund_sessions_blocking(c.state<CatalogState>(), roots_or_none(c.args<SyncArgs>().extra_roots)));
}

const Command kCommands[] = {
    {.name = "import_vund_sessions",
     .args = args_of<kImportArgs>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = import_vund_sessions},
    {.name = "sync_all_vund_sessions",
     .args = args_of<kSyncArgs>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = sync_all_vund_sessions},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog::vund_import
