#include "auto_router/decision.h"

#include "registry/record.h"

namespace tarvo::auto_router {

namespace {

constexpr auto kDecision = record<RouterDecision>(
    "RouterDecision", field("tier", &RouterDecision::tier), field("proposedTier", &RouterDecision::proposed_tier),
    field("benchmarkCategory", &RouterDecision::benchmark_category),
    field("confidence", &RouterDecision::confidence), field("inputTokens", &RouterDecision::input_tokens),
    field("costUsd", &RouterDecision::cost_usd), field("durationMs", &RouterDecision::duration_ms),
    field("model", &RouterDecision::model), field("source", &RouterDecision::source));

}  // namespace

Json RouterDecision::to_json() const {
  Json out = Json::object();
  out["tier"] = tier;
  out["proposedTier"] = proposed_tier;
  out["benchmarkCategory"] = benchmark_category;
  out["confidence"] = json::or_null(confidence);
  out["inputTokens"] = json::or_null(input_tokens);
  out["costUsd"] = json::or_null(cost_usd);
  out["durationMs"] = duration_ms;
  out["model"] = model;
  out["source"] = source;
  return out;
}

Result<RouterDecision> read_router_decision(const Json& value) {
  return kDecision.decode(value);
}

Result<RouterDecision> read_router_decision(std::string_view text) {
  return read_router_decision(TRY(json::parse_json_strict(text)));
}

}  // namespace tarvo::auto_router
