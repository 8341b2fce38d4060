#include "vexil/commands.h"

#include "vexil/generation.h"
#include "vexil/server.h"
#include "vexil/status.h"

namespace tarvo::vexil {

namespace {

struct ProjectArgs {
  std::string project_path;
};
constexpr auto kProjectArgs = arguments<ProjectArgs>(field("projectPath", &ProjectArgs::project_path));

struct OpenArgs {
  std::string project_path;
  std::optional<std::string> binary;
  std::optional<std::string> model;
  std::optional<bool> external;
};
constexpr auto kOpenArgs = arguments<OpenArgs>(field("projectPath", &OpenArgs::project_path),
                                               field("binary", &OpenArgs::binary), field("model", &OpenArgs::model),
                                               field("external", &OpenArgs::external));

constexpr auto kGenerationArgs = arguments<GenerationArgs>(
    field("projectPath", &GenerationArgs::project_path), field("mode", &GenerationArgs::mode),
    field("language", &GenerationArgs::language), field("prompt", &GenerationArgs::prompt),
    field("requestId", &GenerationArgs::request_id), field("binary", &GenerationArgs::binary),
    field("model", &GenerationArgs::model));

struct RequestArgs {
  std::string request_id;
};
constexpr auto kRequestArgs = arguments<RequestArgs>(field("requestId", &RequestArgs::request_id));

Result<Json> get_vexil_status(Call& call) {
  return status_for(TRY(project_root(call.args<ProjectArgs>().project_path))).to_json();
}

Result<Json> open_vexil(Call& call) {
  const auto& args = call.args<OpenArgs>();
  const auto root = TRY(project_root(args.project_path));
  return TRY(open_blocking(root, args.binary, args.model, args.external.value_or(false))).to_json();
}

Result<Json> stop_vexil(Call& call) {
  const auto root = TRY(project_root(call.args<ProjectArgs>().project_path));
  const bool stopped = TRY(stop_blocking(root));
  return Json{{"stopped", stopped}};
}

Result<Json> start_vexil_generation(Call& call) {
  const auto request = TRY(generation_request(call.args<GenerationArgs>()));
  const std::string id = TRY(start_generation_blocking(call.app(), request));
  return Json{{"requestId", id}};
}

Result<Json> cancel_vexil_generation(Call& call) {
  return Json{{"cancelled", cancel_generation(call.args<RequestArgs>().request_id)}};
}

const Command kCommands[] = {
    {.name = "cancel_vexil_generation",
     .args = args_of<kRequestArgs>,
     .exec = ExecClass::quick,
     .handler = cancel_vexil_generation},
    {.name = "get_vexil_status", .args = args_of<kProjectArgs>, .handler = get_vexil_status},
    {.name = "open_vexil", .args = args_of<kOpenArgs>, .handler = open_vexil},
    {.name = "start_vexil_generation", .args = args_of<kGenerationArgs>, .handler = start_vexil_generation},
    {.name = "stop_vexil", .args = args_of<kProjectArgs>, .handler = stop_vexil},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::vexil
