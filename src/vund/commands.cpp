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

struct FrameArgs {
  Json frame;
  uint64_t runtime_generation = 0;
};
constexpr auto kFrameArgs = arguments<FrameArgs>(field("frame", &FrameArgs::frame),
                                                 field("runtimeGeneration", &FrameArgs::runtime_generation));

struct GenerationArgs {
  uint64_t runtime_generation = 0;
};
constexpr auto kGenerationArgs =
    arguments<GenerationArgs>(field("runtimeGeneration", &GenerationArgs::runtime_generation));

struct SessionFileArgs {
  std::string session_file;
};
constexpr auto kSessionFileArgs = arguments<SessionFileArgs>(field("sessionFile", &SessionFileArgs::session_file));

struct RequestIdArgs {
  std::string request_id;
};
constexpr auto kRequestIdArgs = arguments<RequestIdArgs>(field("requestId", &RequestIdArgs::request_id));

struct BinaryArgs {
  std::optional<std::string> binary;
};
constexpr auto kBinaryArgs = arguments<BinaryArgs>(field("binary", &BinaryArgs::binary));

struct PageArgs {
  uint64_t runtime_generation = 0;
  std::optional<std::string> cursor;
  std::optional<std::string> blob;
};
constexpr auto kPageArgs =
    arguments<PageArgs>(field("runtimeGeneration", &PageArgs::runtime_generation), field("cursor", &PageArgs::cursor),
                        field("blob", &PageArgs::blob));

struct MemorySettingsArgs {
  std::optional<std::string> binary;
  bool legacy_explicit_choice = false;
};
constexpr auto kMemorySettingsArgs =
    arguments<MemorySettingsArgs>(field("binary", &MemorySettingsArgs::binary),
                                  field("legacyExplicitChoice", &MemorySettingsArgs::legacy_explicit_choice));

struct BackendArgs {
  std::optional<std::string> binary;
  std::string backend;
};
constexpr auto kBackendArgs =
    arguments<BackendArgs>(field("binary", &BackendArgs::binary), field("backend", &BackendArgs::backend));

struct UrlArgs {
  std::optional<std::string> binary;
  std::string url;
};
constexpr auto kUrlArgs = arguments<UrlArgs>(field("binary", &UrlArgs::binary), field("url", &UrlArgs::url));

Result<Json> start_vund_session(Call& call) {
  const auto& request = call.record<session::StartSessionRequest>();
  return Json(
      TRY(session::start_vund_session(call.app(), call.state<VundProcessState>(), request, call.executor())));
}

Result<Json> write_vund_frame(Call& call) {
  const auto& a = call.args<FrameArgs>();
  auto inner = call.state<VundProcessState>().inner;
  TRYV(session::write_vund_frame_blocking(*inner, a.frame, a.runtime_generation));
  return Json(nullptr);
}

Result<Json> stop_vund_session(Call& call) {
  auto inner = call.state<VundProcessState>().inner;
  TRYV(session::stop_vund_session_blocking(call.app(), *inner, call.args<GenerationArgs>().runtime_generation));
  return Json(nullptr);
}

Result<Json> find_vund_session_runtime(Call& call) {
  auto inner = call.state<VundProcessState>().inner;
  auto found = TRY(session::find_vund_session_runtime_blocking(*inner, call.args<SessionFileArgs>().session_file));
  return json::or_null(found);
}

Result<Json> cancel_vund_startup(Call& call) {
  auto inner = call.state<VundProcessState>().inner;
  const std::string id = TRY(runtime_startup::normalize_request_id(call.args<RequestIdArgs>().request_id));
  TRYV(session::cancel_startup_requests(*inner, id));
  AppHandle app = call.app();
  TRYV(call.executor().run(
      [app, inner, id]() -> Status { return session::cancel_registered_startup(app, *inner, id); }));
  return Json(nullptr);
}

Result<Json> probe_vund(Call& call) {
  return vund::probe_vund(call.args<BinaryArgs>().binary, call.executor()).to_json();
}

Result<Json> list_vund_models(Call& call) {
  return Json(TRY(list_vund_models_blocking(call.args<BinaryArgs>().binary)));
}

Result<Json> read_vund_history_page(Call& call) {
  const auto& a = call.args<PageArgs>();
  auto inner = call.state<VundProcessState>().inner;
  auto page = TRY(history::read_vund_history_page_blocking(*inner, a.runtime_generation, a.cursor, a.blob));
  return page.to_json();
}

Result<Json> get_vund_memory_settings(Call& call) {
  const auto& a = call.args<MemorySettingsArgs>();
  auto settings = TRY(memory::get_vund_memory_settings_blocking(a.binary, a.legacy_explicit_choice));
  return settings.to_json();
}

Result<Json> set_vund_memory_backend(Call& call) {
  const auto& a = call.args<BackendArgs>();
  return Json(TRY(memory::set_vund_memory_backend_blocking(a.binary, a.backend)));
}

Result<Json> set_vund_hindsight_url(Call& call) {
  const auto& a = call.args<UrlArgs>();
  return Json(TRY(memory::set_vund_hindsight_url_blocking(a.binary, a.url)));
}

Result<Json> test_vund_hindsight(Call& call) {
  const auto& a = call.args<UrlArgs>();
  return memory::test_vund_hindsight_blocking(a.binary, a.url);
}

Result<Json> summarize_conversation_history(Call& call) {
  const auto& request = call.record<conversation_history::HistorySummaryRequest>();
  return Json(TRY(conversation_history::summarize(request)));
}

const Command kCommands[] = {
    {.name = "start_vund_session",
     .args = request_of<session::kStartSessionRequest>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = start_vund_session,
     .staged = true},
    {.name = "write_vund_frame",
     .args = args_of<kFrameArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = write_vund_frame},
    {.name = "stop_vund_session",
     .args = args_of<kGenerationArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = stop_vund_session},
    {.name = "find_vund_session_runtime",
     .args = args_of<kSessionFileArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = find_vund_session_runtime},
    {.name = "cancel_vund_startup",
     .args = args_of<kRequestIdArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = cancel_vund_startup,
     .staged = true},
    {.name = "probe_vund",
     .args = args_of<kBinaryArgs>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = kProbeJoinFailure,
     .handler = probe_vund,
     .staged = true},
    {.name = "list_vund_models",
     .args = args_of<kBinaryArgs>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível listar modelos em segundo plano: ",
     .handler = list_vund_models},
    {.name = "read_vund_history_page",
     .args = args_of<kPageArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .handler = read_vund_history_page},
    {.name = "get_vund_memory_settings",
     .args = args_of<kMemorySettingsArgs>,
     .exec = ExecClass::plain,
     .handler = get_vund_memory_settings},
    {.name = "set_vund_memory_backend",
     .args = args_of<kBackendArgs>,
     .exec = ExecClass::plain,
     .handler = set_vund_memory_backend},
    {.name = "set_vund_hindsight_url",
     .args = args_of<kUrlArgs>,
     .exec = ExecClass::plain,
     .handler = set_vund_hindsight_url},
    {.name = "test_vund_hindsight",
     .args = args_of<kUrlArgs>,
     .exec = ExecClass::plain,
     .handler = test_vund_hindsight},
    {.name = "summarize_conversation_history",
     .args = request_of<conversation_history::kHistorySummaryRequest>,
     .exec = ExecClass::plain,
     .handler = summarize_conversation_history},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::vund
