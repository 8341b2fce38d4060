#include "project_commands/commands.h"

#include "project_commands/store.h"

namespace tarvo::project_commands {

namespace {

struct ProjectCommandsRequest {
  std::string project_path;
  std::optional<Json> commands;  // absent or null: the sample document
};

constexpr auto kRequest = record<ProjectCommandsRequest>(
    "ProjectCommandsRequest", field("projectPath", &ProjectCommandsRequest::project_path),
    open_field("commands", &ProjectCommandsRequest::commands, "a commands document, which the module checks itself"));

Result<ProjectCommandsDocument> get_project_commands(Call&, const ProjectCommandsRequest& args) { return read_in(args.project_path); }

Result<ProjectCommandsDocument> save_project_commands(Call&, const ProjectCommandsRequest& r) {
  return save_in(r.project_path, r.commands);
}

const Command kCommands[] = {
    {.name = "get_project_commands",
     .wire = wire<get_project_commands, kRequest, kProjectCommandsDocument>,
     .exec = ExecClass::plain},
    {.name = "save_project_commands",
     .wire = wire<save_project_commands, kRequest, kProjectCommandsDocument>,
     .exec = ExecClass::plain},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::project_commands
