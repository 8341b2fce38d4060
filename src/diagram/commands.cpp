#include "diagram/commands.h"

#include "diagram/status.h"

namespace tarvo::diagram {

namespace {

struct ProjectArgs {
  std::string project_path;
};
constexpr auto kProjectArgs = arguments<ProjectArgs>(field("projectPath", &ProjectArgs::project_path));

Result<Json> get_diagram_status(Call& call) {
  const auto root = TRY(project_root(call.args<ProjectArgs>().project_path));
  return status_for(root).to_json();
}

const Command kCommands[] = {
    {.name = "get_diagram_status", .args = args_of<kProjectArgs>, .handler = get_diagram_status},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::diagram
