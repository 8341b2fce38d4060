// The code graph that Graphify leaves in a project's graphify-out/graph.json,
// as the queries read it: nodes, edges, adjacency lists, community
// aggregates and the edges between communities.
//
// A built `IndexedGraph` is never changed afterwards: the cache and every
// running query share it through a `std::shared_ptr<const IndexedGraph>`,
// so queries read it without a lock.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::code_graph {

struct Node {
  std::string id;
  std::string label;
  std::string label_lower;        // full Unicode lower case: the search key
  std::string source_file_lower;  // empty when there is no source file
  std::optional<std::string> community_name;
  std::optional<std::string> file_type;
  std::optional<std::string> source_file;
  std::optional<std::string> source_location;
  int64_t community = -1;  // -1: none
};

struct Edge {
  std::string relation;
  std::optional<std::string> confidence;
  uint32_t source = 0;  // node indices
  uint32_t target = 0;
};

struct Community {
  std::vector<std::string> top_files;  // at most three
  std::optional<std::string> name;
  int64_t id = -1;
  uint64_t node_count = 0;
  uint64_t internal_edges = 0;
};

struct CommunityEdge {
  int64_t source = 0;  // the smaller community number
  int64_t target = 0;
  uint64_t count = 0;
};

struct IndexedGraph {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  // Per node, the indices of its edges in ascending order; a self-edge is
  // listed once. The length is the node's degree.
  std::vector<std::vector<uint32_t>> adjacency;
  std::vector<Community> communities;           // largest first, then by id
  std::vector<CommunityEdge> community_edges;  // largest count first
};

// Orders texts by their full Unicode lower case, byte by byte, then by the
// unchanged texts; equal only when identical.
std::strong_ordering compare_text(std::string_view a, std::string_view b);
// The same order when both lower-case forms are at hand.
std::strong_ordering compare_text(std::string_view a, std::string_view a_lower, std::string_view b,
                                  std::string_view b_lower);

}  // namespace tarvo::code_graph
