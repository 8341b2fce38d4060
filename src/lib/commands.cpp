#include "lib/commands.h"

#include <initializer_list>
#include <vector>

#include "catalog/commands.h"
#include "catalog/inventory/commands.h"
#include "catalog/vund_import/commands.h"
#include "checkpoints/commands.h"
#include "diagnostics/commands.h"
#include "direct_tools/commands.h"
#include "dropped_files/commands.h"
#include "files/commands.h"
#include "git_panel/commands.h"
#include "lib/host_capabilities.h"
#include "mcp/commands.h"
#include "permissions/commands.h"
#include "project_commands/commands.h"
#include "skills/commands.h"
#include "terminal/commands.h"
#include "vund/commands.h"

namespace tarvo {

std::span<const Command> all_commands() {
  static const std::vector<Command> commands = [] {
    // One line per module that declares commands, in name order.
    const std::initializer_list<std::span<const Command>> parts = {
        catalog::commands(),
        catalog::inventory::commands(),
        catalog::vund_import::commands(),
        checkpoints::commands(),
        diagnostics::commands(),
        direct_tools::commands(),
        dropped_files::commands(),
        files::commands(),
        git_panel::commands(),
        host::commands(),
        mcp::commands(),
        permissions::commands(),
        project_commands::commands(),
        skills::commands(),
        terminal::commands(),
        vund::commands(),
    };
    std::vector<Command> out;
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  }();
  return commands;
}

}  // namespace tarvo
