/*
 * Binds get_diagram_status to status_for: the request's projectPath must first resolve through
 * project_root, whose error ends the command at the TRY, so status_for starts from a resolved
 * folder.
 */
#include "diagram/commands.h"

#include "diagram/status.h"

namespace tarvo::diagram {

namespace {

struct ProjectArgs {
  std::string project_path;
};
constexpr auto kProjectArgs = arguments<ProjectArgs>(field("projectPath", &ProjectArgs::project_path));

Result<DiagramStatus> get_diagram_status(Call&, const ProjectArgs& args) {
  return status_for(TRY(project_root(args.project_path)));
}

const Command kCommands[] = {
    {.name = "get_diagram_status", .wire = wire<get_diagram_status, kProjectArgs, kDiagramStatus>},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::diagram
