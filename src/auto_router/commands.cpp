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

Result<Json> classify_auto_prompt(Call& call, const ClassifyRequest& args) {
  return TRY(classify_auto_prompt_blocking(call.app(), args)).to_json();
}

Result<Json> test_auto_router(Call& call) { return TRY(test_auto_router_blocking(call.app())).to_json(); }

Result<Json> get_auto_router_status(Call& call) { return get_auto_router_status_blocking(call.app()); }

Result<Json> save_auto_router_key(Call&, const RouterKeyRequest& args) {
  return save_auto_router_key_blocking(args.key);
}

Result<Json> remove_auto_router_key(Call& call) { return remove_auto_router_key_blocking(call.app()); }

Result<Json> get_auto_router_benchmarks(Call& call, const BenchmarkArgs& a) {
  const auto& request = a.request;
  return get_auto_router_benchmarks_blocking(call.app(), request ? request->refresh : std::nullopt);
}

const Command kCommands[] = {
    {.name = "classify_auto_prompt",
     .wire = wire<classify_auto_prompt, kClassifyRequest, undeclared>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível classificar o pedido em segundo plano: "},
    {.name = "get_auto_router_benchmarks",
     .wire = wire<get_auto_router_benchmarks, kBenchmarkArgs, undeclared>,
     .exec = ExecClass::serial,
     .lock = &CATALOG_OPERATIONS},
    {.name = "get_auto_router_status",
     .wire = wire<get_auto_router_status, undeclared>,
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS},
    {.name = "get_vovo_status",
     .wire = wire<get_vovo_status, undeclared>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = kVovoStatusFailed},
    {.name = "install_vovo",
     .wire = wire<install_vovo, undeclared>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = kVovoPrepareFailed},
    {.name = "remove_auto_router_key",
     .wire = wire<remove_auto_router_key, undeclared>,
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS},
    {.name = "save_auto_router_key",
     .wire = wire<save_auto_router_key, kRouterKeyRequest, undeclared>,
     .exec = ExecClass::serial,
     .lock = &KEY_OPERATIONS},
    {.name = "test_auto_router",
     .wire = wire<test_auto_router, undeclared>,
     .exec = ExecClass::own_task,
     .join_failure_prefix = "não foi possível testar o roteador em segundo plano: "},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::auto_router
