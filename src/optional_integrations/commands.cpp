/*
 * Binds the integration command names to their handlers and hands the tables to the registry as
 * spans. Each entry pairs a handler with its argument shape and, where it answers one, its record
 * shape. The handlers are thin: the RTK pair goes on to configure_rtk_vund_sync, the cancels write
 * a marker for another run to find, the statuses compute on the call's executor, and the install
 * and ai-memory ones refuse with a fixed text. No state is kept here.
 */
#include "optional_integrations/commands.h"

#include "optional_integrations/ai_memory.h"
#include "optional_integrations/cancel.h"
#include "optional_integrations/limits.h"
#include "optional_integrations/rtk_setup.h"
#include "optional_integrations/rtk_status.h"
#include "optional_integrations/supervised.h"
#include "optional_integrations/uv.h"

namespace tarvo::optional_integrations {

namespace {

struct RequestArgs {
  std::string request_id;
};
constexpr auto kRequestArgs = arguments<RequestArgs>(field("requestId", &RequestArgs::request_id));

// The refusing handlers that take this read neither field; it still fixes which arguments the two
// install commands accept.
struct InstallArgs {
  std::string request_id;
  bool update = false;
};
constexpr auto kInstallArgs =
    arguments<InstallArgs>(field("requestId", &InstallArgs::request_id), field("update", &InstallArgs::update));

struct CancelArgs {
  std::string request_id;
  std::string kind;
};
constexpr auto kCancelArgs =
    arguments<CancelArgs>(field("requestId", &CancelArgs::request_id), field("kind", &CancelArgs::kind));

// A status command never answers an error: when its job fails, the empty
// status (every flag false, every text null) stands in.
template <class Record, Record (*Compute)()>
Result<Record> status_command(Call& call) {
  // The fault point sits inside the job, so a test's throw starts where one from Compute would and
  // takes the same way out through the executor.
  auto computed = call.executor().run([]() -> Result<Record> {
    fault_point("status");
    return Compute();
  });
  if (!computed) return Record{};
  return std::move(*computed);
}

// The last argument picks the direction: false connects, true disconnects. Unlike a status
// command, a failure here goes back to the caller with its own text.
Result<RtkStatus> configure_rtk_for_vund(Call& call, const RequestArgs& a) {
  return configure_rtk_vund_sync(call.app(), a.request_id, false);
}

Result<RtkStatus> disconnect_rtk_from_vund(Call& call, const RequestArgs& a) {
  return configure_rtk_vund_sync(call.app(), a.request_id, true);
}

// Here these only refuse; they are declared with the status they answer
// where they run.
Result<RtkStatus> install_rtk(Call&, const InstallArgs&) { return fail(kInstallRtkWindowsOnly); }
Result<UvStatus> install_uv(Call&, const InstallArgs&) { return fail(kInstallUvWindowsOnly); }
Result<AiMemoryStatus> setup_ai_memory(Call&, const RequestArgs&) { return fail(kAiMemorySetupWindowsOnly); }
Result<AiMemoryStatus> disconnect_ai_memory(Call&, const RequestArgs&) { return fail(kAiMemoryDisconnectWindowsOnly); }

// The id must be the one the running connect or disconnect was given, since kind and id together
// name the marker. Success means the request was written, not that the run has stopped.
Status cancel_rtk_install(Call&, const RequestArgs& a) {
  TRYV(request_cancel("rtk", a.request_id));
  return {};
}

Status cancel_uv_install(Call&, const RequestArgs& a) {
  TRYV(request_cancel("uv", a.request_id));
  return {};
}

Status cancel_integration(Call&, const CancelArgs& args) {
  TRYV(cancel_optional_integration(args.request_id, args.kind));
  return {};
}

// The entries stand in name order. Setting up and updating ai-memory share one handler, so both
// give the same refusal. The cancels name no record, as they answer only success or failure.
const Command kCommands[] = {
    {.name = "cancel_optional_integration",
     .wire = wire<cancel_integration, kCancelArgs>,
     .exec = ExecClass::quick},
    {.name = "cancel_rtk_install",
     .wire = wire<cancel_rtk_install, kRequestArgs>,
     .exec = ExecClass::quick},
    {.name = "cancel_uv_install",
     .wire = wire<cancel_uv_install, kRequestArgs>,
     .exec = ExecClass::quick},
    {.name = "configure_rtk_for_vund", .wire = wire<configure_rtk_for_vund, kRequestArgs, kRtkStatus>},
    {.name = "disconnect_ai_memory_from_vund", .wire = wire<disconnect_ai_memory, kRequestArgs, kAiMemoryStatus>},
    {.name = "disconnect_rtk_from_vund", .wire = wire<disconnect_rtk_from_vund, kRequestArgs, kRtkStatus>},
    {.name = "get_ai_memory_status",
     .wire = wire<status_command<AiMemoryStatus, ai_memory_status>, kAiMemoryStatus>,
     .staged = true},
    {.name = "get_rtk_status", .wire = wire<status_command<RtkStatus, rtk_status>, kRtkStatus>, .staged = true},
    {.name = "get_uv_status", .wire = wire<status_command<UvStatus, uv_status>, kUvStatus>, .staged = true},
    {.name = "install_rtk", .wire = wire<install_rtk, kInstallArgs, kRtkStatus>},
    {.name = "install_uv", .wire = wire<install_uv, kInstallArgs, kUvStatus>},
    {.name = "setup_ai_memory_for_vund", .wire = wire<setup_ai_memory, kRequestArgs, kAiMemoryStatus>},
    {.name = "update_ai_memory_for_vund", .wire = wire<setup_ai_memory, kRequestArgs, kAiMemoryStatus>},
};

constexpr EventInfo kEvents[] = {kProgressEvent.info()};

}  // namespace

std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::optional_integrations
