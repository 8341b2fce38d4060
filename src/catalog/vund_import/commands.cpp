#include "catalog/vund_import/commands.h"

#include "catalog/state.h"
#include "catalog/vund_import/import.h"

namespace tarvo::catalog::vund_import {

namespace {

std::vector<std::string> extra_roots(const Call& c) { return c.opt_text_list("extraRoots").value_or(std::vector<std::string>{}); }

Result<Json> as_json(Result<ImportResult> result) {
  if (!result) return fail(std::move(result).error());
  return to_json(*result);
}

Result<Json> import_vund_sessions(Call& c) {
  return as_json(import_vund_sessions_blocking(c.state<CatalogState>(), c.text("projectId"), extra_roots(c)));
}

Result<Json> sync_all_vund_sessions(Call& c) {
  return as_json(sync_all_vund_sessions_blocking(c.state<CatalogState>(), extra_roots(c)));
}

const Command kCommands[] = {
    {.name = "import_vund_sessions",
     .params = {{"projectId"}, {"extraRoots", ParamKind::text_list, true}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = import_vund_sessions},
    {.name = "sync_all_vund_sessions",
     .params = {{"extraRoots", ParamKind::text_list, true}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = sync_all_vund_sessions},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog::vund_import
