#include "catalog/inventory/commands.h"

#include "catalog/inventory/inventory.h"
#include "catalog/vund_import/import.h"
#include "support/dirs.h"

namespace tarvo::catalog::inventory {

namespace {

constexpr auto kInventoryRoots = record<InventoryRoots>(
    "InventoryRoots", field("vund", &InventoryRoots::vund), field("claude", &InventoryRoots::claude),
    field("codex", &InventoryRoots::codex), field("antigravity", &InventoryRoots::antigravity),
    field("antigravityState", &InventoryRoots::antigravity_state));

struct InventoryArgs {
  std::optional<InventoryRoots> roots;
};
constexpr auto kInventoryArgs = arguments<InventoryArgs>(field("roots", &InventoryArgs::roots, kInventoryRoots));

Result<Json> get_project_inventory(Call& c) {
  const auto home = dirs::profile_home();
  if (!home) return fail(vund_import::kNoHomeFolder);
  const InventoryRoots roots = c.args<InventoryArgs>().roots.value_or(InventoryRoots{});
  auto answer = inventory(c.state<CatalogState>(), *home, roots);
  if (!answer) return fail(std::move(answer).error());
  return to_json(*answer);
}

const Command kCommands[] = {
    {.name = "get_project_inventory",
     .args = args_of<kInventoryArgs>,
     .exec = ExecClass::plain,
     .state = StateId::catalog,
     .handler = get_project_inventory},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog::inventory
