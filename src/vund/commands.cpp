/*
 * Binds named commands to the agent subsystems that carry them out. Each row of kCommands joins a
 * name to a handler and an argument record through `wire`, so the handler receives a filled struct
 * and answers with a Result or Status. The handlers are thin: those concerned with running
 * sessions reach them through the shared VundProcessState, and the others pass their arguments on
 * to one function. Apart from that shared state, which the call supplies, nothing is kept here.
 * commands() and events() give out views of the two static tables.
 */
#include "vund/commands.h"

#include "background/background.h"
#include "vund/binary.h"
#include "vund/conversation_history/summarize.h"
#include "vund/history_pages.h"
#include "vund/memory/hindsight.h"
#include "vund/memory/settings.h"
#include "vund/models.h"
#include "vund/runtime_startup/startup_requests.h"
#include "vund/session/frames.h"
#include "vund/session/start.h"
#include "vund/session/state.h"
#include "vund/session/status.h"
#include "vund/session/stop.h"

namespace tarvo::vund {

namespace {

using session::VundProcessState;

// Each argument struct here is paired with a constant that maps JSON keys to its members. Renaming
// a member leaves the wire form alone, while changing a key such as "runtimeGeneration" changes
// what callers must send.
struct FrameArgs {
  Json frame;
  uint64_t runtime_generation = 0;
};
// The frame is an open field because its shape is left to the agent; only the generation has a
// fixed type at this level.
constexpr auto kFrameArgs = arguments<FrameArgs>(open_field("frame", &FrameArgs::frame, "an RPC frame for the agent, which the agent checks"),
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

// The id arrives as the caller sent it, and cancel_vund_startup normalizes it before any use.
struct RequestIdArgs {
  std::string request_id;
};
constexpr auto kRequestIdArgs = arguments<RequestIdArgs>(field("requestId", &RequestIdArgs::request_id));

// Shared by probe_vund and list_vund_models, so a new field here changes the arguments of both
// commands.
struct BinaryArgs {
  std::optional<std::string> binary;
};
constexpr auto kBinaryArgs = arguments<BinaryArgs>(field("binary", &BinaryArgs::binary));

// `cursor` and `blob` are independent options. Both go to the history reader even when absent, and
// no combination is refused here.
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

// Shared by the command that saves the URL and the one that tests it, so the two accept the same
// arguments.
struct UrlArgs {
  std::optional<std::string> binary;
  std::string url;
};
constexpr auto kUrlArgs = arguments<UrlArgs>(field("binary", &UrlArgs::binary), field("url", &UrlArgs::url));

// Unlike the other session handlers, this one hands over the whole state object and the call's
// executor, so the session code can place its own background work.
Result<uint64_t> start_vund_session(Call& call, const session::StartSessionRequest& request) {
  return session::start_vund_session(call.app(), call.state<VundProcessState>(), request, call.executor());
}

Status write_vund_frame(Call& call, const FrameArgs& a) {
  auto inner = call.state<VundProcessState>().inner;
  return session::write_vund_frame_blocking(*inner, a.frame, a.runtime_generation);
}

Status stop_vund_session(Call& call, const GenerationArgs& a) {
  auto inner = call.state<VundProcessState>().inner;
  return session::stop_vund_session_blocking(call.app(), *inner, a.runtime_generation);
}

// An empty optional is a success that means no match; an error is reserved for a lookup that
// failed.
Result<std::optional<uint64_t>> find_vund_session_runtime(Call& call, const SessionFileArgs& a) {
  auto inner = call.state<VundProcessState>().inner;
  return session::find_vund_session_runtime_blocking(*inner, a.session_file);
}

// Cancels in two steps: first the startup requests under this id, directly in this call, then the
// registered startup through the executor. An id that cannot be normalized returns before either
// step.
Status cancel_vund_startup(Call& call, const RequestIdArgs& a) {
  auto inner = call.state<VundProcessState>().inner;
  const std::string id = TRY(runtime_startup::normalize_request_id(a.request_id));
  // A failure here returns at once, so the second step is never handed to the executor.
  TRYV(session::cancel_startup_requests(*inner, id));
  AppHandle app = call.app();
  // `app`, `inner` and `id` are captured by value, so the task holds no reference to this call's
  // locals.
  return call.executor().run(
      [app, inner, id]() -> Status { return session::cancel_registered_startup(app, *inner, id); });
}

// The `vund::` qualifier is needed because the plain name would find this handler and hide the
// function from binary.h. The probe converts to a successful Result: a missing agent is reported
// inside the record, not as a command error.
Result<VundProbe> probe_vund(Call& call, const BinaryArgs& a) { return vund::probe_vund(a.binary, call.executor()); }

// Needs nothing from the call. Its row asks for a task of its own, because finding the agent and
// running it both block.
Result<std::string> list_vund_models(Call&, const BinaryArgs& a) { return list_vund_models_blocking(a.binary); }

Result<history::VundHistoryPage> read_vund_history_page(Call& call, const PageArgs& a) {
  auto inner = call.state<VundProcessState>().inner;
  return history::read_vund_history_page_blocking(*inner, a.runtime_generation, a.cursor, a.blob);
}

Result<memory::VundMemorySettings> get_vund_memory_settings(Call&, const MemorySettingsArgs& a) {
  return memory::get_vund_memory_settings_blocking(a.binary, a.legacy_explicit_choice);
}

Result<std::string> set_vund_memory_backend(Call&, const BackendArgs& a) {
  return memory::set_vund_memory_backend_blocking(a.binary, a.backend);
}

Result<std::string> set_vund_hindsight_url(Call&, const UrlArgs& a) {
  return memory::set_vund_hindsight_url_blocking(a.binary, a.url);
}

Result<memory::HindsightReadiness> test_vund_hindsight(Call&, const UrlArgs& a) {
  return memory::test_vund_hindsight_blocking(a.binary, a.url);
}

Result<std::string> summarize_conversation_history(Call&, const conversation_history::HistorySummaryRequest& r) {
  return conversation_history::summarize(r);
}

// Three pairings hold across the rows and should survive an edit. A handler that reads
// VundProcessState has `.state` set to vund_process; one that uses call.executor() is marked
// `staged`; and one that runs as own_task carries a prefix for the error text of a task that
// cannot be joined. A third `wire` argument appears where the answer is a record, as with
// kVundProbe, and is left out for strings, numbers and plain statuses.
const Command kCommands[] = {
    {.name = "start_vund_session",
     .wire = wire<start_vund_session, session::kStartSessionRequest>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .staged = true},
    {.name = "write_vund_frame",
     .wire = wire<write_vund_frame, kFrameArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process},
    {.name = "stop_vund_session",
     .wire = wire<stop_vund_session, kGenerationArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process},
    {.name = "find_vund_session_runtime",
     .wire = wire<find_vund_session_runtime, kSessionFileArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process},
    {.name = "cancel_vund_startup",
     .wire = wire<cancel_vund_startup, kRequestIdArgs>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process,
     .staged = true},
    {.name = "probe_vund",
     .wire = wire<probe_vund, kBinaryArgs, kVundProbe>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = kProbeJoinFailure,
     .staged = true},
    {.name = "list_vund_models",
     .wire = wire<list_vund_models, kBinaryArgs>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível listar modelos em segundo plano: "},
    {.name = "read_vund_history_page",
     .wire = wire<read_vund_history_page, kPageArgs, history::kVundHistoryPage>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process},
    {.name = "get_vund_memory_settings",
     .wire = wire<get_vund_memory_settings, kMemorySettingsArgs, memory::kVundMemorySettings>,
     .exec = ExecClass::plain},
    {.name = "set_vund_memory_backend", .wire = wire<set_vund_memory_backend, kBackendArgs>, .exec = ExecClass::plain},
    {.name = "set_vund_hindsight_url", .wire = wire<set_vund_hindsight_url, kUrlArgs>, .exec = ExecClass::plain},
    {.name = "test_vund_hindsight",
     .wire = wire<test_vund_hindsight, kUrlArgs, memory::kHindsightReadiness>,
     .exec = ExecClass::plain},
    {.name = "summarize_conversation_history",
     .wire = wire<summarize_conversation_history, conversation_history::kHistorySummaryRequest>,
     .exec = ExecClass::plain},
};

// Taken from the session's own event constants rather than typed again, so this list cannot drift
// from their definitions.
constexpr EventInfo kEvents[] = {session::kStatusEvent.info(), session::kFrameEvent.info(),
                                 session::kStderrEvent.info()};

}  // namespace

// Both views point at static arrays, so they stay valid for as long as the program runs.
std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::vund
