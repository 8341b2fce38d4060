/*
 * Exposes the inventory as one registered command: the wire layer decodes the arguments, the
 * handler finds the home folder and the inventory call does the rest.
 */
#include "catalog/inventory/commands.h"

#include "catalog/inventory/inventory.h"
#include "catalog/vund_import/import.h"
#include "support/dirs.h"

namespace tarvo::catalog::inventory {

namespace {

// The quoted names are the keys used on the wire, so renaming a member is harmless but changing a
// string changes the interface.
constexpr auto kInventoryRoots = record<InventoryRoots>(
    "InventoryRoots", field("vund", &InventoryRoots::vund), field("claude", &InventoryRoots::claude),
    field("codex", &InventoryRoots::codex), field("antigravity", &InventoryRoots::antigravity),
    field("antigravityState", &InventoryRoots::antigravity_state));

struct InventoryArgs {
  std::optional<InventoryRoots> roots;
};
constexpr auto kInventoryArgs = arguments<InventoryArgs>(field("roots", &InventoryArgs::roots, kInventoryRoots));

Result<ProjectInventory> get_project_inventory(Call& c, const InventoryArgs& args) {
  const auto home = dirs::profile_home();
  if (!home) return fail(vund_import::kNoHomeFolder);
  // Absent roots become an InventoryRoots with no override set, which selects the default folders.
  return inventory(c.state<CatalogState>(), *home, args.roots.value_or(InventoryRoots{}));
}

const Command kCommands[] = {
    {.name = "get_project_inventory",
     .wire = wire<get_project_inventory, kInventoryArgs, kProjectInventory>,
     .exec = ExecClass::plain,
     .state = StateId::catalog},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog::inventory
