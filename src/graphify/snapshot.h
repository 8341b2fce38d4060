// What the project's Graphify output holds: the safety check of its three
// entries, the summary of graph.json and the integration record.
//
//   GraphSnapshot graph = graphify::graph_snapshot_for_project(folder, graphify::graph_path(folder));
//   Json out = graphify::kGraphSnapshot.encode(graph);
//
// Links are never followed under graphify-out: a link in place of any of
// its entries is reported and nothing behind it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "registry/record.h"
#include "support/json.h"

namespace tarvo::graphify {

// Largest graph file that is read (100 MiB).
inline constexpr uint64_t kGraphLimit = 100ull * 1024 * 1024;
// Largest integration record that is read.
inline constexpr uint64_t kRecordLimit = 4096;

struct GraphSnapshot {
  bool ready = false;
  std::optional<uint64_t> updated_at;
  std::optional<uint64_t> bytes;
  std::optional<uint64_t> nodes;
  std::optional<uint64_t> edges;
  std::optional<std::string> error;
};
inline constexpr auto kGraphSnapshot = record<GraphSnapshot>(
    "GraphSnapshot", field("ready", &GraphSnapshot::ready), field("updatedAt", &GraphSnapshot::updated_at),
    field("bytes", &GraphSnapshot::bytes), field("nodes", &GraphSnapshot::nodes), field("edges", &GraphSnapshot::edges),
    field("error", &GraphSnapshot::error));

// The first unsafe entry among graphify-out, its graph.json and its record.
std::optional<std::string> graph_output_path_issue(const std::filesystem::path& folder);

// Never fails: problems go into `error`.
GraphSnapshot graph_snapshot_for_project(const std::filesystem::path& folder, const std::filesystem::path& graph);

// The counts of a graph document's text: `nodes` from its "nodes" array,
// `edges` from "links" when that member exists (whatever its value), else
// from "edges"; the JSON reader's error text when it is not one document.
struct GraphCounts {
  std::optional<uint64_t> nodes;
  std::optional<uint64_t> edges;
};
Result<GraphCounts> count_graph(std::string_view text);

// The record as a JSON value; nothing when it is unsafe, missing, larger
// than 4,096 bytes or not JSON.
std::optional<Json> read_graphify_metadata(const std::filesystem::path& folder);

}  // namespace tarvo::graphify
