#include "vund/commands.h"

#include "background/background.h"
#include "vund/binary.h"
#include "vund/conversation_history/summarize.h"
#include "vund/history/pages.h"
#include "vund/memory/hindsight.h"
#include "vund/memory/settings.h"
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

Result<Json> read_vund_history_page(Call& call) {
  auto inner = call.state<VundProcessState>().inner;
  auto page = TRY(history::read_vund_history_page_blocking(*inner, call.u64("runtimeGeneration"),
                                                           call.opt_text("cursor"), call.opt_text("blob")));
  return page.to_json();
}

Result<Json> get_vund_memory_settings(Call& call) {
  auto settings =
      TRY(memory::get_vund_memory_settings_blocking(call.opt_text("binary"), call.boolean("legacyExplicitChoice")));
  return settings.to_json();
}

Result<Json> set_vund_memory_backend(Call& call) {
  return Json(TRY(memory::set_vund_memory_backend_blocking(call.opt_text("binary"), call.text("backend"))));
}

Result<Json> set_vund_hindsight_url(Call& call) {
  return Json(TRY(memory::set_vund_hindsight_url_blocking(call.opt_text("binary"), call.text("url"))));
}

Result<Json> test_vund_hindsight(Call& call) {
  return memory::test_vund_hindsight_blocking(call.opt_text("binary"), call.text("url"));
}

Result<Json> summarize_conversation_history(Call& call) {
  const auto& request = call.record<conversation_history::HistorySummaryRequest>();
  return Json(TRY(conversation_history::summarize(request)));
}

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
    {.name = "read_vund_history_page",
     .params = {{"runtimeGeneration", ParamKind::u64},
                {"cursor", ParamKind::text, true},
                {"blob", ParamKind::text, true}},
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = read_vund_history_page},
    {.name = "get_vund_memory_settings",
     .params = {{"binary", ParamKind::text, true}, {"legacyExplicitChoice", ParamKind::boolean}},
     .exec = ExecClass::plain,
     .handler = get_vund_memory_settings},
    {.name = "set_vund_memory_backend",
     .params = {{"binary", ParamKind::text, true}, {"backend"}},
     .exec = ExecClass::plain,
     .handler = set_vund_memory_backend},
    {.name = "set_vund_hindsight_url",
     .params = {{"binary", ParamKind::text, true}, {"url"}},
     .exec = ExecClass::plain,
     .handler = set_vund_hindsight_url},
    {.name = "test_vund_hindsight",
     .params = {{"binary", ParamKind::text, true}, {"url"}},
     .exec = ExecClass::plain,
     .handler = test_vund_hindsight},
    {.name = "summarize_conversation_history",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::plain,
     .decoder = conversation_history::decode_history_summary_request,
     .handler = summarize_conversation_history},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::vund
