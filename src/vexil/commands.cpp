/*
 * Binds five commands and one event to the functions that do the work. A call's arguments are
 * decoded into a small struct, the handler turns them into a project root or a generation request,
 * and the result is wrapped in a record for the answer. A failed TRY ends the handler with that
 * error, so nothing is opened, stopped or started for a project path or request that was refused.
 */
#include "vexil/commands.h"

#include "vexil/generation.h"
#include "vexil/progress.h"
#include "vexil/server.h"
#include "vexil/status.h"

namespace tarvo::vexil {

namespace {

struct ProjectArgs {
  std::string project_path;
};
constexpr auto kProjectArgs = arguments<ProjectArgs>(field("projectPath", &ProjectArgs::project_path));

struct OpenArgs {
  std::string project_path;
  std::optional<std::string> binary;
  std::optional<std::string> model;
  std::optional<bool> external;
};
constexpr auto kOpenArgs = arguments<OpenArgs>(field("projectPath", &OpenArgs::project_path),
                                               field("binary", &OpenArgs::binary), field("model", &OpenArgs::model),
                                               field("external", &OpenArgs::external));

// GenerationArgs is not declared here like the other argument structs, because generation_request
// takes it whole.
constexpr auto kGenerationArgs = arguments<GenerationArgs>(
    field("projectPath", &GenerationArgs::project_path), field("mode", &GenerationArgs::mode),
    field("language", &GenerationArgs::language), field("prompt", &GenerationArgs::prompt),
    field("requestId", &GenerationArgs::request_id), field("binary", &GenerationArgs::binary),
    field("model", &GenerationArgs::model));

struct RequestArgs {
  std::string request_id;
};
constexpr auto kRequestArgs = arguments<RequestArgs>(field("requestId", &RequestArgs::request_id));

struct Stopped {
  bool stopped = false;
};
constexpr auto kStopped = record<Stopped>("VexilStopped", field("stopped", &Stopped::stopped));

struct Started {
  std::string request_id;
};
constexpr auto kStarted = record<Started>("VexilGenerationStarted", field("requestId", &Started::request_id));

struct Cancelled {
  bool cancelled = false;
};
constexpr auto kCancelled = record<Cancelled>("VexilCancelled", field("cancelled", &Cancelled::cancelled));

Result<VexilStatus> get_vexil_status(Call&, const ProjectArgs& a) {
  return status_for(TRY(project_root(a.project_path)));
}

Result<VexilOpened> open_vexil(Call&, const OpenArgs& args) {
  const auto root = TRY(project_root(args.project_path));
  // An absent binary or model is passed on as absent; only external gets its default here, false.
  return open_blocking(root, args.binary, args.model, args.external.value_or(false));
}

Result<Stopped> stop_vexil(Call&, const ProjectArgs& a) {
  const auto root = TRY(project_root(a.project_path));
  // A failure to stop is returned as an error, so stopped = false is an ordinary answer and not a
  // sign of failure.
  return Stopped{.stopped = TRY(stop_blocking(root))};
}

Result<Started> start_vexil_generation(Call& call, const GenerationArgs& a) {
  const auto request = TRY(generation_request(a));
  // The id answered is the one start_generation_blocking returns, which need not be read from the
  // arguments again; cancel_vexil_generation takes a request id of this kind.
  return Started{.request_id = TRY(start_generation_blocking(call.app(), request))};
}

Result<Cancelled> cancel_vexil_generation(Call&, const RequestArgs& a) {
  // There is no error path here: cancel_generation's bool is the whole answer, and the id is
  // handed over unchecked.
  return Cancelled{.cancelled = cancel_generation(a.request_id)};
}

// Each wire instantiation joins a handler with the descriptions of its arguments and its result,
// so the three must change together. The name is a separate string that the compiler does not
// compare with the handler.
const Command kCommands[] = {
    {.name = "cancel_vexil_generation",
     .wire = wire<cancel_vexil_generation, kRequestArgs, kCancelled>,
     .exec = ExecClass::quick},
    {.name = "get_vexil_status", .wire = wire<get_vexil_status, kProjectArgs, kVexilStatus>},
    {.name = "open_vexil", .wire = wire<open_vexil, kOpenArgs, kVexilOpened>},
    {.name = "start_vexil_generation", .wire = wire<start_vexil_generation, kGenerationArgs, kStarted>},
    {.name = "stop_vexil", .wire = wire<stop_vexil, kProjectArgs, kStopped>},
};

constexpr EventInfo kEvents[] = {kProgressEvent.info()};

}  // namespace

// Both spans point into arrays of static storage, so callers may keep them for the life of the
// program.
std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::vexil
