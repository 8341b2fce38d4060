#include "project_commands/commands.h"

#include "project_commands/store.h"
#include "registry/decode.h"

namespace tarvo::project_commands {

namespace {

struct ProjectCommandsRequest {
  std::string project_path;
  std::optional<Json> commands;  // absent or null: the sample document
};

constexpr FieldSpec kRequestFields[] = {
    {"projectPath", FieldKind::text, Presence::required},
    {"commands", FieldKind::json_value, Presence::optional},
};

Result<std::any> decode_request(const Json& value) {
  auto f = TRY(decode_record(value, "ProjectCommandsRequest", kRequestFields));
  ProjectCommandsRequest r{f.text("projectPath"), std::nullopt};
  if (f.has("commands")) r.commands = f.json("commands");
  return std::any(std::move(r));
}

Result<Json> get_project_commands(Call& call) { return read_in(call.record<ProjectCommandsRequest>().project_path); }

Result<Json> save_project_commands(Call& call) {
  const auto& r = call.record<ProjectCommandsRequest>();
  return save_in(r.project_path, r.commands);
}

constexpr Params kRequest = {{"request", ParamKind::record}};

const Command kCommands[] = {
    {.name = "get_project_commands",
     .params = kRequest,
     .exec = ExecClass::plain,
     .decoder = decode_request,
     .handler = get_project_commands},
    {.name = "save_project_commands",
     .params = kRequest,
     .exec = ExecClass::plain,
     .decoder = decode_request,
     .handler = save_project_commands},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::project_commands
