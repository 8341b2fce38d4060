// The four views the front end asks of a project's code graph: a node's
// neighbourhood, a text search, a community's members and an overview of
// the largest communities. Every answer is bounded and says when something
// was left out ("truncated"); object keys come out in byte order (the
// declarations below list them so).
//
//   auto answer = query_project_graph("/home/ana/app", {.query = "auth"});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_graph/graph.h"
#include "registry/record.h"
#include "support/result.h"

namespace tarvo::code_graph {

struct GraphQuery {
  std::optional<int64_t> community;
  std::optional<uint64_t> limit;
  std::optional<std::string> query;
  std::optional<std::string> node_id;
};

inline constexpr const char* kNoProject = "Selecione um projeto para consultar o grafo do código.";
inline constexpr const char* kProjectMissing = "A pasta do projeto não existe ou não está acessível.";
inline constexpr const char* kNotAFolder = "O caminho selecionado não é uma pasta de projeto.";
inline constexpr const char* kNodeGone =
    "Este item não existe mais no índice do grafo. Atualize o índice e tente de novo.";

struct NodeSummary {
  int64_t community = -1;
  std::optional<std::string> community_name;
  uint64_t degree = 0;
  std::optional<std::string> file_type;
  std::string id;
  std::string label;
  std::optional<uint64_t> line;
  std::optional<std::string> source_file;
  std::optional<std::string> source_location;
};
inline constexpr auto kNodeSummary = record<NodeSummary>(
    "GraphNodeSummary", field("community", &NodeSummary::community),
    field("communityName", &NodeSummary::community_name), field("degree", &NodeSummary::degree),
    field("fileType", &NodeSummary::file_type), field("id", &NodeSummary::id), field("label", &NodeSummary::label),
    field("line", &NodeSummary::line), field("sourceFile", &NodeSummary::source_file),
    field("sourceLocation", &NodeSummary::source_location));

struct EdgeSummary {
  std::optional<std::string> confidence;
  std::string relation;
  std::string source;  // node ids
  std::string target;
};
inline constexpr auto kEdgeSummary =
    record<EdgeSummary>("GraphEdgeSummary", field("confidence", &EdgeSummary::confidence),
                        field("relation", &EdgeSummary::relation), field("source", &EdgeSummary::source),
                        field("target", &EdgeSummary::target));

inline constexpr auto kCommunitySummary = record<Community>(
    "GraphCommunitySummary", field("id", &Community::id), field("internalEdges", &Community::internal_edges),
    field("name", &Community::name), field("nodeCount", &Community::node_count),
    field("topFiles", &Community::top_files));

inline constexpr auto kCommunityEdge =
    record<CommunityEdge>("GraphCommunityEdge", field("count", &CommunityEdge::count),
                          field("source", &CommunityEdge::source), field("target", &CommunityEdge::target));

struct GraphTotals {
  uint64_t communities = 0;
  uint64_t edges = 0;
  uint64_t nodes = 0;
};
inline constexpr auto kGraphTotals =
    record<GraphTotals>("GraphTotals", field("communities", &GraphTotals::communities),
                        field("edges", &GraphTotals::edges), field("nodes", &GraphTotals::nodes));

// One of the four views (`mode`); the keys of the others are left out.
struct GraphView {
  std::optional<NodeSummary> center;                          // neighborhood
  std::optional<std::vector<Community>> communities;          // overview
  std::optional<std::optional<Community>> community;          // community: null when there is none
  std::optional<std::vector<CommunityEdge>> community_edges;  // overview
  std::optional<std::vector<EdgeSummary>> edges;              // neighborhood
  std::string mode;                                           // "neighborhood", "search", "community", "overview"
  std::optional<std::vector<NodeSummary>> nodes;              // all but overview
  std::string project_path;
  std::optional<std::string> query;  // search
  uint64_t total = 0;
  GraphTotals totals;
  bool truncated = false;
  uint64_t updated_at = 0;
};
inline constexpr auto kGraphView = record<GraphView>(
    "GraphView", omissible("center", &GraphView::center, kNodeSummary),
    omissible("communities", &GraphView::communities, kCommunitySummary),
    omissible("community", &GraphView::community, kCommunitySummary),
    omissible("communityEdges", &GraphView::community_edges, kCommunityEdge),
    omissible("edges", &GraphView::edges, kEdgeSummary), field("mode", &GraphView::mode),
    omissible("nodes", &GraphView::nodes, kNodeSummary), field("projectPath", &GraphView::project_path),
    omissible("query", &GraphView::query), field("total", &GraphView::total),
    field("totals", &GraphView::totals, kGraphTotals), field("truncated", &GraphView::truncated),
    field("updatedAt", &GraphView::updated_at));

// Validates the folder, loads (or reuses) its graph and answers the view
// with "projectPath" and "updatedAt" set.
Result<GraphView> query_project_graph(std::string_view project_path, const GraphQuery& query);

// The view the arguments choose, with "totals".
Result<GraphView> run_graph_query(const IndexedGraph& graph, const GraphQuery& query);

NodeSummary node_summary(const IndexedGraph& graph, uint32_t node);

// The line number a source location starts with ("L42", "l7-9", " 12:3"):
// 1 to 2^53 - 1, or nothing.
std::optional<uint64_t> source_line(std::string_view location);

}  // namespace tarvo::code_graph
