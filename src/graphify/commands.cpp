#include "graphify/commands.h"

#include "graphify/preset.h"
#include "graphify/project.h"
#include "graphify/setup.h"
#include "graphify/status.h"

namespace tarvo::graphify {

namespace {

struct ProjectArgs {
  std::string project_path;
};
constexpr auto kProjectArgs = arguments<ProjectArgs>(field("projectPath", &ProjectArgs::project_path));

struct SetupArgs {
  std::string project_path;
  std::string request_id;
};
constexpr auto kSetupArgs =
    arguments<SetupArgs>(field("projectPath", &SetupArgs::project_path), field("requestId", &SetupArgs::request_id));

struct CancelArgs {
  std::string request_id;
};
constexpr auto kCancelArgs = arguments<CancelArgs>(field("requestId", &CancelArgs::request_id));

Result<Json> get_graphify_status(Call& call) {
  return status_for(TRY(project_root(call.args<ProjectArgs>().project_path)));
}

// The folder is checked before anything is scheduled.
Result<Json> setup_graphify_project(Call& call) {
  const auto& args = call.args<SetupArgs>();
  auto folder = TRY(project_root(args.project_path));
  return call.executor().run([app = call.app(), folder = std::move(folder), request_id = args.request_id] {
    return setup_graphify_sync(app, folder, request_id);
  });
}

Result<Json> cancel_graphify_setup(Call& call) {
  TRYV(graphify::cancel_graphify_setup(call.args<CancelArgs>().request_id));
  return Json(nullptr);
}

Result<Json> get_graphify_mcp_preset(Call& call) {
  return graphify::get_graphify_mcp_preset(call.args<ProjectArgs>().project_path);
}

const Command kCommands[] = {
    {.name = "cancel_graphify_setup",
     .args = args_of<kCancelArgs>,
     .exec = ExecClass::quick,
     .handler = cancel_graphify_setup},
    {.name = "get_graphify_mcp_preset",
     .args = args_of<kProjectArgs>,
     .exec = ExecClass::quick,
     .handler = get_graphify_mcp_preset},
    {.name = "get_graphify_status", .args = args_of<kProjectArgs>, .handler = get_graphify_status},
    {.name = "setup_graphify_project",
     .args = args_of<kSetupArgs>,
     .handler = setup_graphify_project,
     .staged = true},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::graphify
