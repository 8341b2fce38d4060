#include "auto_router/commands.h"

#include "auto_router/benchmarks.h"
#include "auto_router/choice.h"
#include "auto_router/key_store.h"
#include "auto_router/vovo.h"

namespace tarvo::auto_router {

namespace {

constexpr auto kClassifyRequest = record<ClassifyRequest>(
    "ClassifyRequest", field("prompt", &ClassifyRequest::prompt),
    field("confidenceThreshold", &ClassifyRequest::confidence_threshold),
    field("classifierMode", &ClassifyRequest::classifier_mode));

struct RouterKeyRequest {
  std::string key;
};
constexpr auto kRouterKeyRequest = record<RouterKeyRequest>("RouterKeyRequest", field("key", &RouterKeyRequest::key));

struct BenchmarkRequest {
  std::optional<Json> refresh;
};
constexpr auto kBenchmarkRequest =
    record<BenchmarkRequest>("BenchmarkRequest",
                             open_field("refresh", &BenchmarkRequest::refresh, "any value: only true asks for a refresh"));

struct BenchmarkArgs {
  std::optional<BenchmarkRequest> request;
};
constexpr auto kBenchmarkArgs =
    arguments<BenchmarkArgs>(field("request", &BenchmarkArgs::request, kBenchmarkRequest));

constexpr auto kVovoAnswer =
    open_value<Json>("the classifier script's status record, passed through as it printed it");

Result<Json> install_vovo(Call& call) { return run_vovo_cli(call.app(), "prepare", Json::object()); }

Result<Json> get_vovo_status(Call& call) { return run_vovo_cli(call.app(), "status", Json::object()); }

Result<RouterDecision> classify_auto_prompt(Call& call, const ClassifyRequest& args) {
  return classify_auto_prompt_blocking(call.app(), args);
}

Result<RouterDecision> test_auto_router(Call& call) { return test_auto_router_blocking(call.app()); }

Result<RouterStatus> get_auto_router_status(Call& call) { return get_auto_router_status_blocking(call.app()); }

Result<RouterStatus> save_auto_router_key(Call&, const RouterKeyRequest& args) {
  return save_auto_router_key_blocking(args.key);
}

Result<RouterStatus> remove_auto_router_key(Call& call) { return remove_auto_router_key_blocking(call.app()); }

Result<BenchmarksAnswer> get_auto_router_benchmarks(Call& call, const BenchmarkArgs& a) {
  const auto& request = a.request;
  return get_auto_router_benchmarks_blocking(call.app(), request ? request->refresh : std::nullopt);
}

const Command kCommands[] = {
    {.name = "classify_auto_prompt",
     .wire = wire<classify_auto_prompt, kClassifyRequest, kRouterDecision>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível classificar o pedido em segundo plano: "},
    {.name = "get_auto_router_benchmarks",
     .wire = wire<get_auto_router_benchmarks, kBenchmarkArgs, kBenchmarksAnswer>,
     .exec = ExecClass::serial,
     .lock = &CATALOG_OPERATIONS},
    {.name = "get_auto_router_status",
     .wire = wire<get_auto_router_status, kRouterStatus>,
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS},
    {.name = "get_vovo_status",
     .wire = wire<get_vovo_status, kVovoAnswer>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = kVovoStatusFailed},
    {.name = "install_vovo",
     .wire = wire<install_vovo, kVovoAnswer>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = kVovoPrepareFailed},
    {.name = "remove_auto_router_key",
     .wire = wire<remove_auto_router_key, kRouterStatus>,
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS},
    {.name = "save_auto_router_key",
     .wire = wire<save_auto_router_key, kRouterKeyRequest, kRouterStatus>,
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS},
    {.name = "test_auto_router",
     .wire = wire<test_auto_router, kRouterDecision>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível testar o roteador em segundo plano: "},
};

constexpr EventInfo kEvents[] = {kVovoEvent.info()};

}  // namespace

std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::auto_router
