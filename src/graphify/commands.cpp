/*
 * Binds the Graphify commands to the functions that do the work. Each row of the table pairs a
 * command name with a handler, the decoder of its arguments and, except for the cancel, the
 * encoder of its answer. The handlers stay thin: status and set-up resolve the project folder here
 * first, while cancel and preset hand their text on as it came. Only the set-up's work goes
 * through the call's executor, under the request id that a cancel names.
 */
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

// A folder that project_root refuses is the one error this can answer; status_for returns a plain
// status.
Result<GraphifyStatus> get_graphify_status(Call&, const ProjectArgs& a) {
  return status_for(TRY(project_root(a.project_path)));
}

// The folder is checked before anything is scheduled.
Result<GraphifyStatus> setup_graphify_project(Call& call, const SetupArgs& args) {
  auto folder = TRY(project_root(args.project_path));
  // Everything is captured by value, so the scheduled work holds no reference to args.
  return call.executor().run([app = call.app(), folder = std::move(folder), request_id = args.request_id] {
    return setup_graphify_sync(app, folder, request_id);
  });
}

Status cancel_graphify_setup(Call&, const CancelArgs& a) {
  // The qualifier is needed: a bare name would find only this two-argument handler, which hides
  // the outer function.
  TRYV(graphify::cancel_graphify_setup(a.request_id));
  return {};
}

Result<GraphifyMcpPreset> get_graphify_mcp_preset(Call&, const ProjectArgs& a) {
  return graphify::get_graphify_mcp_preset(a.project_path);
}

const Command kCommands[] = {
    {.name = "cancel_graphify_setup", .wire = wire<cancel_graphify_setup, kCancelArgs>, .exec = ExecClass::quick},
    {.name = "get_graphify_mcp_preset",
     .wire = wire<get_graphify_mcp_preset, kProjectArgs, kGraphifyMcpPreset>,
     .exec = ExecClass::quick},
    {.name = "get_graphify_status", .wire = wire<get_graphify_status, kProjectArgs, kGraphifyStatus>},
    {.name = "setup_graphify_project",
     .wire = wire<setup_graphify_project, kSetupArgs, kGraphifyStatus>,
     .staged = true},
};

constexpr EventInfo kEvents[] = {kProgressEvent.info()};

}  // namespace

std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::graphify
