#include "catalog/inventory/commands.h"

#include "catalog/inventory/inventory.h"
#include "catalog/vund_import/import.h"
#include "registry/decode.h"
#include "support/dirs.h"

namespace tarvo::catalog::inventory {

namespace {

using FK = FieldKind;
using PR = Presence;

Result<std::any> decode_roots(const Json& v) {
  static constexpr FieldSpec kFields[] = {
      {"vund", FK::text, PR::optional},        {"claude", FK::text, PR::optional},
      {"codex", FK::text, PR::optional},       {"antigravity", FK::text, PR::optional},
      {"antigravityState", FK::text, PR::optional},
  };
  auto f = TRY(decode_record(v, "InventoryRoots", kFields));
  return std::any(InventoryRoots{f.opt_text("vund"), f.opt_text("claude"), f.opt_text("codex"),
                                 f.opt_text("antigravity"), f.opt_text("antigravityState")});
}

Result<Json> get_project_inventory(Call& c) {
  const auto home = dirs::profile_home();
  if (!home) return fail(vund_import::kNoHomeFolder);
  const InventoryRoots roots = c.has("roots") ? c.record<InventoryRoots>() : InventoryRoots{};
  auto answer = inventory(c.state<CatalogState>(), *home, roots);
  if (!answer) return fail(std::move(answer).error());
  return to_json(*answer);
}

const Command kCommands[] = {
    {.name = "get_project_inventory",
     .params = {{"roots", ParamKind::record, true}},
     .exec = ExecClass::plain,
     .state = StateId::catalog,
     .decoder = decode_roots,
     .handler = get_project_inventory},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog::inventory
