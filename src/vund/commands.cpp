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
  return found ? Json(*found) : Json(nullptr);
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

const Binding kBindings[] = {
    {"start_vund_session", start_vund_session, session::decode_start_session_request, true},
    {"write_vund_frame", write_vund_frame},
    {"stop_vund_session", stop_vund_session},
    {"find_vund_session_runtime", find_vund_session_runtime},
    {"cancel_vund_startup", cancel_vund_startup, nullptr, true},
    {"probe_vund", probe_vund, nullptr, true},
    {"list_vund_models", list_vund_models},
};

}  // namespace

std::span<const Binding> command_bindings() { return kBindings; }

}  // namespace tarvo::vund
