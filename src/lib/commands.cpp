#include "lib/commands.h"

#include <vector>

#include "catalog/commands.h"
#include "catalog/inventory/commands.h"
#include "catalog/vund_import/commands.h"
#include "checkpoints/commands.h"
#include "diagnostics/commands.h"
#include "dropped_files/commands.h"
#include "lib/host_capabilities.h"
#include "permissions/commands.h"
#include "vund/commands.h"

namespace tarvo {

std::span<const Command> all_commands() {
  static const std::vector<Command> commands = [] {
    std::vector<Command> out;
    // One line per module that declares commands.
    for (auto part : {host::commands(), catalog::commands(), vund::commands(), dropped_files::commands(),
                      checkpoints::commands(), diagnostics::commands(), permissions::commands(),
                      catalog::vund_import::commands(), catalog::inventory::commands()}) {
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }();
  return commands;
}

}  // namespace tarvo
