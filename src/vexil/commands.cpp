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

Result<Json> get_vexil_status(Call&, const ProjectArgs& a) {
  return status_for(TRY(project_root(a.project_path))).to_json();
}

Result<Json> open_vexil(Call&, const OpenArgs& args) {
  const auto root = TRY(project_root(args.project_path));
  return TRY(open_blocking(root, args.binary, args.model, args.external.value_or(false))).to_json();
}

Result<Json> stop_vexil(Call&, const ProjectArgs& a) {
  const auto root = TRY(project_root(a.project_path));
  const bool stopped = TRY(stop_blocking(root));
  return Json{{"stopped", stopped}};
}

Result<Json> start_vexil_generation(Call& call, const GenerationArgs& a) {
  const auto request = TRY(generation_request(a));
  const std::string id = TRY(start_generation_blocking(call.app(), request));
  return Json{{"requestId", id}};
}

Result<Json> cancel_vexil_generation(Call&, const RequestArgs& a) {
  return Json{{"cancelled", cancel_generation(a.request_id)}};
}

const Command kCommands[] = {
    {.name = "cancel_vexil_generation",
     .wire = wire<cancel_vexil_generation, kRequestArgs, undeclared>,
     .exec = ExecClass::quick},
    {.name = "get_vexil_status", .wire = wire<get_vexil_status, kProjectArgs, undeclared>},
    {.name = "open_vexil", .wire = wire<open_vexil, kOpenArgs, undeclared>},
    {.name = "start_vexil_generation", .wire = wire<start_vexil_generation, kGenerationArgs, undeclared>},
    {.name = "stop_vexil", .wire = wire<stop_vexil, kProjectArgs, undeclared>},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::vexil
