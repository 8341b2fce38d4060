// The local cache of four OpenRouter model rankings (coding, agentic and
// intelligence indices, and latency), served to the front end and refreshed
// on request with the user's key. One call at a time reads or rewrites the
// cache, under CATALOG_OPERATIONS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "background/background.h"
#include "registry/app.h"
#include "registry/record.h"
#include "support/clock.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::auto_router {

inline background::OperationLock CATALOG_OPERATIONS{"CATALOG_OPERATIONS"};

inline constexpr std::string_view kRankingsSource = "OpenRouter / Artificial Analysis indices";
inline constexpr std::string_view kModelsPath = "/api/v1/models";
inline constexpr int64_t kStaleAfterMs = 86'400'000;
inline constexpr size_t kLongestRanking = 1000;
inline constexpr std::string_view kRefreshNeedsKey = "cadastre a chave OpenRouter para atualizar os rankings";

struct Ranking {
  std::string_view name;
  std::string_view sort;
};
inline constexpr Ranking kRankings[] = {
    {"coding", "coding-high-to-low"},
    {"agentic", "agentic-high-to-low"},
    {"intelligence", "intelligence-high-to-low"},
    {"latency", "latency-low-to-high"},
};

// A cache document worth serving: schemaVersion the integer 1, updatedAt a
// non-negative whole number, benchmarks an object; nothing else is checked.
bool valid_cache(const Json& document);
// Older than 24 hours; a clock before 1970 (now_ms < 0) counts as fresh.
bool is_stale(int64_t now_ms, uint64_t updated_at);
// true, "force", or "if-stale" on a stale cache.
bool wants_refresh(const std::optional<Json>& refresh, bool stale);

// One model of ranking `sort` at position `index` (from 0), or nothing when
// its `id` or `name` is not a text.
std::optional<Json> ranking_entry(const Json& model, size_t index, std::string_view sort);
// A ranking's answer (status and body) read into its entries, or the failure
// text naming the ranking.
Result<Json> read_ranking(const Ranking& ranking, long status, std::string_view body);

// Downloads the four rankings with `key` and builds the cache document
// (updatedAt from `clock`); writes nothing.
Result<Json> download_rankings(std::string_view key, const Clock& clock);

// Downloads the rankings and writes them as the cache in `dir` (compact,
// keys sorted); nothing is written when a download fails.
Result<Json> refresh_rankings(const std::filesystem::path& dir, std::string_view key, const Clock& clock);

// The command's answer. The catalog is the cache document as read or
// downloaded (null when there is none), served as it stands, so it is Json.
struct BenchmarksAnswer {
  Json catalog;
  std::optional<std::string> error;  // always null: a failure fails the call
  bool stale = false;
};
inline constexpr auto kBenchmarksAnswer =
    record<BenchmarksAnswer>("BenchmarksResult",
                             open_field("catalog", &BenchmarksAnswer::catalog,
                                        "the rankings document as read or downloaded, served as it stands"),
                             field("error", &BenchmarksAnswer::error), field("stale", &BenchmarksAnswer::stale));

Result<BenchmarksAnswer> get_auto_router_benchmarks_blocking(const AppHandle& app, const std::optional<Json>& refresh,
                                                             const Clock& clock = system_clock());

}  // namespace tarvo::auto_router
