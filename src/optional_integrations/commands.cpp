#include "optional_integrations/commands.h"

#include "optional_integrations/ai_memory.h"
#include "optional_integrations/cancel.h"
#include "optional_integrations/limits.h"
#include "optional_integrations/rtk_setup.h"
#include "optional_integrations/rtk_status.h"
#include "optional_integrations/uv.h"

namespace tarvo::optional_integrations {

namespace {

struct RequestArgs {
  std::string request_id;
};
constexpr auto kRequestArgs = arguments<RequestArgs>(field("requestId", &RequestArgs::request_id));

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
Result<Json> status_command(Call& call) {
  auto computed = call.executor().run([]() -> Result<Json> {
    fault_point("status");
    return Compute().to_json();
  });
  if (!computed) return Record{}.to_json();
  return std::move(*computed);
}

Result<Json> configure_rtk_for_vund(Call& call) {
  return TRY(configure_rtk_vund_sync(call.app(), call.args<RequestArgs>().request_id, false)).to_json();
}

Result<Json> disconnect_rtk_from_vund(Call& call) {
  return TRY(configure_rtk_vund_sync(call.app(), call.args<RequestArgs>().request_id, true)).to_json();
}

Result<Json> install_rtk(Call&) { return fail(kInstallRtkWindowsOnly); }
Result<Json> install_uv(Call&) { return fail(kInstallUvWindowsOnly); }
Result<Json> setup_ai_memory(Call&) { return fail(kAiMemorySetupWindowsOnly); }
Result<Json> disconnect_ai_memory(Call&) { return fail(kAiMemoryDisconnectWindowsOnly); }

Result<Json> cancel_rtk_install(Call& call) {
  TRYV(request_cancel("rtk", call.args<RequestArgs>().request_id));
  return Json(nullptr);
}

Result<Json> cancel_uv_install(Call& call) {
  TRYV(request_cancel("uv", call.args<RequestArgs>().request_id));
  return Json(nullptr);
}

Result<Json> cancel_integration(Call& call) {
  const auto& args = call.args<CancelArgs>();
  TRYV(cancel_optional_integration(args.request_id, args.kind));
  return Json(nullptr);
}

const Command kCommands[] = {
    {.name = "cancel_optional_integration",
     .args = args_of<kCancelArgs>,
     .exec = ExecClass::quick,
     .handler = cancel_integration},
    {.name = "cancel_rtk_install",
     .args = args_of<kRequestArgs>,
     .exec = ExecClass::quick,
     .handler = cancel_rtk_install},
    {.name = "cancel_uv_install",
     .args = args_of<kRequestArgs>,
     .exec = ExecClass::quick,
     .handler = cancel_uv_install},
    {.name = "configure_rtk_for_vund", .args = args_of<kRequestArgs>, .handler = configure_rtk_for_vund},
    {.name = "disconnect_ai_memory_from_vund", .args = args_of<kRequestArgs>, .handler = disconnect_ai_memory},
    {.name = "disconnect_rtk_from_vund", .args = args_of<kRequestArgs>, .handler = disconnect_rtk_from_vund},
    {.name = "get_ai_memory_status", .handler = status_command<AiMemoryStatus, ai_memory_status>, .staged = true},
    {.name = "get_rtk_status", .handler = status_command<RtkStatus, rtk_status>, .staged = true},
    {.name = "get_uv_status", .handler = status_command<UvStatus, uv_status>, .staged = true},
    {.name = "install_rtk", .args = args_of<kInstallArgs>, .handler = install_rtk},
    {.name = "install_uv", .args = args_of<kInstallArgs>, .handler = install_uv},
    {.name = "setup_ai_memory_for_vund", .args = args_of<kRequestArgs>, .handler = setup_ai_memory},
    {.name = "update_ai_memory_for_vund", .args = args_of<kRequestArgs>, .handler = setup_ai_memory},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::optional_integrations
