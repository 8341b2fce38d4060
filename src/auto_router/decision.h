// The answer of both prompt classifiers: the tier to use, the tier the
// classifier proposed, the benchmark category and what the classification
// cost. The native side maps neither tier nor category to a model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::auto_router {

struct RouterDecision {
  std::string tier;
  std::string proposed_tier;
  std::string benchmark_category;
  std::optional<double> confidence;
  std::optional<uint64_t> input_tokens;
  std::optional<double> cost_usd;
  uint64_t duration_ms = 0;
  std::string model;
  std::string source;
};
// Every key present, in this order.
inline constexpr auto kRouterDecision = record<RouterDecision>(
    "RouterDecision", field("tier", &RouterDecision::tier), field("proposedTier", &RouterDecision::proposed_tier),
    field("benchmarkCategory", &RouterDecision::benchmark_category), field("confidence", &RouterDecision::confidence),
    field("inputTokens", &RouterDecision::input_tokens), field("costUsd", &RouterDecision::cost_usd),
    field("durationMs", &RouterDecision::duration_ms), field("model", &RouterDecision::model),
    field("source", &RouterDecision::source));

// Reads a decision back from a classifier's output: an object by key names
// (unknown keys skipped) or an array of exactly nine values in order. Types
// are checked, not values; `confidence`, `inputTokens` and `costUsd` may be
// missing or null; a key given twice makes the record invalid.
Result<RouterDecision> read_router_decision(std::string_view text);
Result<RouterDecision> read_router_decision(const Json& value);

}  // namespace tarvo::auto_router
