/*
 * Binds the two commands to the store: both decode the same request record, hand its members on
 * and return the store's answer as a ProjectCommandsDocument.
 */
#include "project_commands/commands.h"

#include "project_commands/store.h"

namespace tarvo::project_commands {

namespace {

struct ProjectCommandsRequest {
  std::string project_path;
  std::optional<Json> commands;  // absent or null: the sample document
  std::optional<Json> loaded;    // a save's document as the page read it
};

constexpr auto kRequest = record<ProjectCommandsRequest>(
    "ProjectCommandsRequest", field("projectPath", &ProjectCommandsRequest::project_path),
    open_field("commands", &ProjectCommandsRequest::commands, "a commands document, which the module checks itself"),
    open_field("loaded", &ProjectCommandsRequest::loaded,
               "the document as the page read it, compared whole with the file's"))
    .shortest_array(2);  // the array form may leave `loaded` off

// Shares the save's request record but uses only the path, so `commands` and `loaded` have no
// effect on a read.
Result<ProjectCommandsDocument> get_project_commands(Call&, const ProjectCommandsRequest& args) { return read_in(args.project_path); }

Result<ProjectCommandsDocument> save_project_commands(Call&, const ProjectCommandsRequest& r) {
  // A null pointer tells the store that no `loaded` came; otherwise the pointer looks into `r` and
  // is good only while this call runs.
  return save_in(r.project_path, r.commands, r.loaded ? &*r.loaded : nullptr);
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

// The table has static storage, so the span stays valid after the return.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::project_commands
