/*
 * Gathers what the modules declare into application-wide lists. command_modules() keeps one span
 * per module, and all_commands() flattens those spans into a single vector, so a module added to
 * the first appears in both. Events come from a separate list inside all_events(), and the error
 * codes are a constant table that refers to the modules' own message constants. Each function
 * returns a span over static storage, so the view stays valid after the call returns.
 */
#include "lib/commands.h"

#include <vector>

#include "app_updater/commands.h"
#include "auto_router/commands.h"
#include "builder/commands.h"
#include "catalog/commands.h"
#include "catalog/inventory/commands.h"
#include "catalog/messages.h"
#include "catalog/vund_import/commands.h"
#include "checkpoints/commands.h"
#include "code_graph/commands.h"
#include "diagnostics/commands.h"
#include "diagram/commands.h"
#include "direct_tools/commands.h"
#include "dropped_files/commands.h"
#include "files/commands.h"
#include "git_panel/commands.h"
#include "graphify/commands.h"
#include "lib/host_capabilities.h"
#include "managed_browser/commands.h"
#include "mcp/commands.h"
#include "memory_explorer/commands.h"
#include "optional_integrations/commands.h"
#include "permissions/commands.h"
#include "permissions/policy.h"
#include "pipelines/commands.h"
#include "project_commands/commands.h"
#include "project_commands/store.h"
#include "provider_accounts/commands.h"
#include "quality/commands.h"
#include "skills/commands.h"
#include "terminal/commands.h"
#include "vexil/commands.h"
#include "vexil/progress.h"
#include "vund/binary.h"
#include "vund/commands.h"
#include "vund/session/frames.h"
#include "vund_installer/commands.h"

namespace tarvo {

std::span<const std::span<const Command>> command_modules() {
  // One line per module that declares commands, in name order. A module
  // that is built adds its line here (see registry/manifest.h).
  static const std::span<const Command> modules[] = {
      app_updater::commands(),
      auto_router::commands(),
      builder::commands(),
      catalog::commands(),
      catalog::inventory::commands(),
      catalog::vund_import::commands(),
      checkpoints::commands(),
      code_graph::commands(),
      diagnostics::commands(),
      diagram::commands(),
      direct_tools::commands(),
      dropped_files::commands(),
      files::commands(),
      git_panel::commands(),
      graphify::commands(),
      host::commands(),
      managed_browser::commands(),
      mcp::commands(),
      memory_explorer::commands(),
      optional_integrations::commands(),
      permissions::commands(),
      pipelines::commands(),
      project_commands::commands(),
      provider_accounts::commands(),
      quality::commands(),
      skills::commands(),
      terminal::commands(),
      vexil::commands(),
      vund::commands(),
      vund_installer::commands(),
  };
  return modules;
}

std::span<const Command> all_commands() {
  // Filled once, on the first call. Appending to it later could reallocate the vector and leave
  // spans already handed out dangling.
  static const std::vector<Command> commands = [] {
    std::vector<Command> out;
    // Keeps the module order above and each module's own order within it. Nothing here removes
    // duplicates, so a name declared twice appears twice.
    for (auto part : command_modules()) out.insert(out.end(), part.begin(), part.end());
    return out;
  }();
  return commands;
}

std::span<const EventInfo> all_events() {
  // Kept apart from command_modules(): adding a module there brings in its commands but not its
  // events.
  static const std::span<const EventInfo> modules[] = {
      app_updater::events(),
      auto_router::events(),
      builder::events(),
      dropped_files::events(),
      graphify::events(),
      optional_integrations::events(),
      terminal::events(),
      vexil::events(),
      vund::events(),
      vund_installer::events(),
  };
  static const std::vector<EventInfo> events = [] {
    std::vector<EventInfo> out;
    // The lambda reads `modules` without a capture because the array is static; it has to be
    // declared before `events` for the same reason.
    for (auto part : modules) out.insert(out.end(), part.begin(), part.end());
    return out;
  }();
  return events;
}

std::span<const ErrorCodeInfo> all_error_codes() {
  // A code alone does not identify a row: vexil_agent_stopped stands twice, once for
  // kAgentStopped[0] and once for kAgentStopped[1]. The texts are the modules' own constants, so
  // rewording one there changes its row too.
  static constexpr ErrorCodeInfo codes[] = {
      {"vund_not_found", vund::kBinaryNotFound, vund::kProbeSeparator},
      {"vund_not_sent", vund::session::kNotSent},
      {"vexil_agent_stopped", vexil::kAgentStopped[0]},
      {"vexil_agent_stopped", vexil::kAgentStopped[1]},
      {"vexil_map_not_built", vexil::kMapNotBuilt[0]},
      {"vexil_map_not_built", vexil::kMapNotBuilt[1]},
      {"vexil_vund_not_found", vexil::kEngineVundNotFound[0]},
      {"vexil_vund_not_found", vexil::kEngineVundNotFound[1]},
      {"policy_changed", permissions::kPolicyChangedSinceRead},
      {"templates_changed", project_commands::kDocumentChangedSinceRead},
      {"conversation_changed", catalog::kConversationChangedSinceRead},
  };
  return codes;
}

}  // namespace tarvo
