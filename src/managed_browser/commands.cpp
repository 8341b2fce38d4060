#include "managed_browser/commands.h"

#include "managed_browser/action.h"

namespace tarvo::managed_browser {

namespace {

struct ActionArgs {
  std::string root;
  std::string action;
  std::optional<Json> args;
};
constexpr auto kActionArgs = arguments<ActionArgs>(field("root", &ActionArgs::root),
                                                   field("action", &ActionArgs::action),
                                                   field("args", &ActionArgs::args));

Result<Json> managed_browser_action(Call& call) {
  const auto& a = call.args<ActionArgs>();
  return browser_action(call.app().paths(), a.root, a.action, a.args.value_or(Json::object()));
}

// A failed task answers the runtime's own description, with no prefix.
const Command kCommands[] = {
    {.name = "managed_browser_action",
     .args = args_of<kActionArgs>,
     .exec = ExecClass::own_task,
     .handler = managed_browser_action},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::managed_browser
