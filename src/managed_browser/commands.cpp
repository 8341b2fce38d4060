/*
 * Exposes browser_action() as the managed_browser_action command: the wire description decodes
 * root, action and args, the handler passes them on with the application's paths, and the reply
 * goes back as open JSON. It is declared to run as its own task, which matters because an action
 * can block for many seconds.
 */
#include "managed_browser/commands.h"

#include "managed_browser/action.h"

namespace tarvo::managed_browser {

namespace {

struct ActionArgs {
  std::string root;
  std::string action;
  std::optional<Json> args;
};
constexpr auto kActionArgs = arguments<ActionArgs>(
    field("root", &ActionArgs::root), field("action", &ActionArgs::action), open_field("args", &ActionArgs::args, "the action's own arguments, which the browser host checks"));
constexpr auto kActionReply =
    open_value<Json>("the browser host's own reply passed through (plus the MCP command)");

Result<Json> managed_browser_action(Call& call, const ActionArgs& a) {
  // Left-out args become an empty object, so the host is still sent an object.
  return browser_action(call.app().paths(), a.root, a.action, a.args.value_or(Json::object()));
}

// A failed task answers the runtime's own description, with no prefix.
const Command kCommands[] = {
    {.name = "managed_browser_action",
     .wire = wire<managed_browser_action, kActionArgs, kActionReply>,
     .exec = ExecClass::own_task},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::managed_browser
