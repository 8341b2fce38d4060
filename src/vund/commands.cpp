#include "vund/commands.h"

#include "background/background.h"
#include "vund/binary.h"
#include "vund/models.h"
#include "vund/runtime_startup/startup_requests.h"
#include "vund/session/frames.h"
#include "vund/session/start.h"
#include "vund/session/state.h"
#include "vund/session/stop.h"

namespace tarvo::vund {

namespace {

using session::VundProcessState;

Result<Json> start_vund_session(Call& call) {
  const auto& request = call.record<session::StartSessionRequest>();
  return Json(TRY(session::start_vund_session(call.app(), call.state<VundProcessState>(), request)));
}

Result<Json> write_vund_frame(Call& call) {
  auto inner = call.state<VundProcessState>().inner;
  TRYV(session::write_vund_frame_blocking(*inner, call.json("frame"), call.u64("runtimeGeneration")));
  return Json(nullptr);
}

Result<Json> stop_vund_session(Call& call) {
  auto inner = call.state<VundProcessState>().inner;
  TRYV(session::stop_vund_session_blocking(call.app(), *inner, call.u64("runtimeGeneration")));
  return Json(nullptr);
}

Result<Json> find_vund_session_runtime(Call& call) {
  auto inner = call.state<VundProcessState>().inner;
  auto found = TRY(session::find_vund_session_runtime_blocking(*inner, call.text("sessionFile")));
  return json::or_null(found);
}

Result<Json> cancel_vund_startup(Call& call) {
  auto inner = call.state<VundProcessState>().inner;
  const std::string id = TRY(runtime_startup::normalize_request_id(call.text("requestId")));
  TRYV(session::cancel_startup_requests(*inner, id));
  AppHandle app = call.app();
  TRYV(background::run([app, inner, id]() -> Status { return session::cancel_registered_startup(app, *inner, id); }));
  return Json(nullptr);
}

Result<Json> probe_vund(Call& call) { return vund::probe_vund(call.opt_text("binary")).to_json(); }

Result<Json> list_vund_models(Call& call) { return Json(TRY(list_vund_models_blocking(call.opt_text("binary")))); }

const Command kCommands[] = {
    {.name = "start_vund_session",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .decoder = session::decode_start_session_request,
     .handler = start_vund_session,
     .staged = true},
    {.name = "write_vund_frame",
     .params = {{"frame", ParamKind::json_value}, {"runtimeGeneration", ParamKind::u64}},
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = write_vund_frame},
    {.name = "stop_vund_session",
     .params = {{"runtimeGeneration", ParamKind::u64}},
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = stop_vund_session},
    {.name = "find_vund_session_runtime",
     .params = {{"sessionFile"}},
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = find_vund_session_runtime},
    {.name = "cancel_vund_startup",
     .params = {{"requestId"}},
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = cancel_vund_startup,
     .staged = true},
    {.name = "probe_vund",
     .params = {{"binary", ParamKind::text, true}},
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível consultar o Vund em segundo plano: ",
     .handler = probe_vund,
     .staged = true},
    {.name = "list_vund_models",
     .params = {{"binary", ParamKind::text, true}},
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível listar modelos em segundo plano: ",
     .handler = list_vund_models},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::vund
