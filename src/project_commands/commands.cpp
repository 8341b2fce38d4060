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
    field("commands", &ProjectCommandsRequest::commands));

Result<Json> get_project_commands(Call& call) { return read_in(call.record<ProjectCommandsRequest>().project_path); }

Result<Json> save_project_commands(Call& call) {
  const auto& r = call.record<ProjectCommandsRequest>();
  return save_in(r.project_path, r.commands);
}

const Command kCommands[] = {
    {.name = "get_project_commands",
     .args = request_of<kRequest>,
     .exec = ExecClass::plain,
     .handler = get_project_commands},
    {.name = "save_project_commands",
     .args = request_of<kRequest>,
     .exec = ExecClass::plain,
     .handler = save_project_commands},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::project_commands
