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
    record<BenchmarkRequest>("BenchmarkRequest", field("refresh", &BenchmarkRequest::refresh));

struct BenchmarkArgs {
  std::optional<BenchmarkRequest> request;
};
constexpr auto kBenchmarkArgs =
    arguments<BenchmarkArgs>(field("request", &BenchmarkArgs::request, kBenchmarkRequest));

Result<Json> install_vovo(Call& call) { return run_vovo_cli(call.app(), "prepare", Json::object()); }

Result<Json> get_vovo_status(Call& call) { return run_vovo_cli(call.app(), "status", Json::object()); }

Result<Json> classify_auto_prompt(Call& call) {
  return TRY(classify_auto_prompt_blocking(call.app(), call.record<ClassifyRequest>())).to_json();
}

Result<Json> test_auto_router(Call& call) { return TRY(test_auto_router_blocking(call.app())).to_json(); }

Result<Json> get_auto_router_status(Call& call) { return get_auto_router_status_blocking(call.app()); }

Result<Json> save_auto_router_key(Call& call) {
  return save_auto_router_key_blocking(call.record<RouterKeyRequest>().key);
}

Result<Json> remove_auto_router_key(Call& call) { return remove_auto_router_key_blocking(call.app()); }

Result<Json> get_auto_router_benchmarks(Call& call) {
  const auto& request = call.args<BenchmarkArgs>().request;
  return get_auto_router_benchmarks_blocking(call.app(), request ? request->refresh : std::nullopt);
}

const Command kCommands[] = {
    {.name = "classify_auto_prompt",
     .args = request_of<kClassifyRequest>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível classificar o pedido em segundo plano: ",
     .handler = classify_auto_prompt},
    {.name = "get_auto_router_benchmarks",
     .args = args_of<kBenchmarkArgs>,
     .exec = ExecClass::serial,
     .lock = &CATALOG_OPERATIONS,
     .handler = get_auto_router_benchmarks},
    {.name = "get_auto_router_status",
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS,
     .handler = get_auto_router_status},
    {.name = "get_vovo_status",
     .exec = ExecClass::own_task,
     .join_failure_prefix = kVovoStatusFailed,
     .handler = get_vovo_status},
    {.name = "install_vovo",
     .exec = ExecClass::own_task,
     .join_failure_prefix = kVovoPrepareFailed,
     .handler = install_vovo},
    {.name = "remove_auto_router_key",
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS,
     .handler = remove_auto_router_key},
    {.name = "save_auto_router_key",
     .args = request_of<kRouterKeyRequest>,
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS,
     .handler = save_auto_router_key},
    {.name = "test_auto_router",
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível testar o roteador em segundo plano: ",
     .handler = test_auto_router},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::auto_router
