#include "app_updater/commands.h"

#include "app_updater/download.h"
#include "app_updater/fetch.h"
#include "app_updater/handoff.h"
#include "app_updater/state.h"

namespace tarvo::app_updater {

namespace {

// Every updater command works with the state's configuration; the
// assembly registers the state before any command can run.
Result<std::shared_ptr<AppUpdaterState>> state_of(const Call& call) {
  auto state = updater_state(call.app());
  if (!state) return fail("state not managed for field `state` on command `" + std::string(call.name()) + "`");
  return state;
}

struct RequestIdArgs {
  std::string request_id;
};
constexpr auto kRequestIdArgs = arguments<RequestIdArgs>(field("requestId", &RequestIdArgs::request_id));

struct InstallArgs {
  std::string record_id;
  std::string when;
};
constexpr auto kInstallArgs =
    arguments<InstallArgs>(field("recordId", &InstallArgs::record_id), field("when", &InstallArgs::when));

Result<Json> get_app_update_status(Call& call) { return call.state<AppUpdaterState>().status().to_json(); }

Result<Json> cancel_app_update(Call& call) {
  TRYV(call.state<AppUpdaterState>().cancel(call.args<RequestIdArgs>().request_id));
  return Json(nullptr);
}

Result<Json> check_app_update_command(Call& call) { return check_app_update(TRY(state_of(call))->config()); }

Result<Json> download_app_update_command(Call& call) {
  auto state = TRY(state_of(call));
  return download_app_update(call.app(), *state, call.args<RequestIdArgs>().request_id);
}

Result<Json> install_app_update_command(Call& call) {
  auto state = TRY(state_of(call));
  const auto& a = call.args<InstallArgs>();
  return install_app_update(call.app(), *state, a.record_id, a.when, call.executor());
}

const Command kCommands[] = {
    {.name = "cancel_app_update",
     .args = args_of<kRequestIdArgs>,
     .exec = ExecClass::quick,
     .state = StateId::app_updater,
     .handler = cancel_app_update},
    {.name = "check_app_update", .exec = ExecClass::async, .handler = check_app_update_command},
    {.name = "download_app_update",
     .args = args_of<kRequestIdArgs>,
     .exec = ExecClass::async,
     .handler = download_app_update_command},
    {.name = "get_app_update_status",
     .exec = ExecClass::quick,
     .state = StateId::app_updater,
     .handler = get_app_update_status},
    // The bracket (begin, finish) runs on the command's task; the file and
    // opener work runs as a blocking task of its own.
    {.name = "install_app_update",
     .args = args_of<kInstallArgs>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = background::kJoinFailurePrefix,
     .handler = install_app_update_command,
     .staged = true},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::app_updater
