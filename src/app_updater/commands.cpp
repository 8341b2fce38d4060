/*
 * Offers the updater's operations as named commands, and its progress event, through two constant
 * tables. Each table entry ties a name to a handler and to the descriptions that decode its
 * arguments and encode its result. The handlers hold no logic of their own: they fetch the shared
 * updater state and pass the call on.
 */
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
  // The shared pointer keeps the state alive while the handler uses it. A missing state becomes an
  // error text that names the command.
  auto state = updater_state(call.app());
  if (!state) return fail("state not managed for field `state` on command `" + std::string(call.name()) + "`");
  return state;
}

struct RequestIdArgs {
  std::string request_id;
};
// The key on the wire is "requestId"; the member's own name does not appear there.
constexpr auto kRequestIdArgs = arguments<RequestIdArgs>(field("requestId", &RequestIdArgs::request_id));

struct InstallArgs {
  std::string record_id;
  std::string when;
};
constexpr auto kInstallArgs =
    arguments<InstallArgs>(field("recordId", &InstallArgs::record_id), field("when", &InstallArgs::when));

Result<UpdateStatus> get_app_update_status(Call& call) { return call.state<AppUpdaterState>().status(); }

Status cancel_app_update(Call& call, const RequestIdArgs& args) {
  return call.state<AppUpdaterState>().cancel(args.request_id);
}

Result<std::optional<UpdateNotice>> check_app_update_command(Call& call) {
  return check_app_update(TRY(state_of(call))->config());
}

Result<UpdateStatus> download_app_update_command(Call& call, const RequestIdArgs& args) {
  auto state = TRY(state_of(call));
  return download_app_update(call.app(), *state, args.request_id);
}

Result<UpdateStatus> install_app_update_command(Call& call, const InstallArgs& args) {
  auto state = TRY(state_of(call));
  // The executor is passed along because the installation starts a blocking task of its own.
  return install_app_update(call.app(), *state, args.record_id, args.when, call.executor());
}

// Finding no update is a normal answer, so the notice's description is wrapped to allow an empty
// optional.
constexpr auto kMaybeNotice = maybe(kUpdateNotice);

// `.state` is set on the two entries whose handlers call call.state<AppUpdaterState>(); the other
// handlers look the state up through state_of.
const Command kCommands[] = {
    {.name = "cancel_app_update",
     .wire = wire<cancel_app_update, kRequestIdArgs>,
     .exec = ExecClass::quick,
     .state = StateId::app_updater},
    {.name = "check_app_update", .wire = wire<check_app_update_command, kMaybeNotice>, .exec = ExecClass::async},
    {.name = "download_app_update",
     .wire = wire<download_app_update_command, kRequestIdArgs, kUpdateStatus>,
     .exec = ExecClass::async},
    {.name = "get_app_update_status",
     .wire = wire<get_app_update_status, kUpdateStatus>,
     .exec = ExecClass::quick,
     .state = StateId::app_updater},
    // The bracket (begin, finish) runs on the command's task; the file and
    // opener work runs as a blocking task of its own.
    {.name = "install_app_update",
     .wire = wire<install_app_update_command, kInstallArgs, kUpdateStatus>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = background::kJoinFailurePrefix,
     .staged = true},
};

constexpr EventInfo kEvents[] = {kProgressEvent.info()};

}  // namespace

// Both spans point into tables of static storage, so callers may keep them for the whole run.
std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::app_updater
