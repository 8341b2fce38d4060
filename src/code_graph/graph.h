// The code graph that Graphify leaves in a project's graphify-out/graph.json,
// as the queries read it: nodes, edges, adjacency lists, community
// aggregates and the edges between communities.
//
// A built `IndexedGraph` is never changed afterwards: the cache and every
// running query share it through a `std::shared_ptr<const IndexedGraph>`,
// so queries read it without a lock. Its texts are views into the graph's
// own `TextStore`, so a graph is moved, never copied.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "code_graph/large_memory.h"
#include "code_graph/text_store.h"

namespace tarvo::code_graph {

struct Node {
  std::string_view id;
  std::string_view label;
  std::string_view label_lower;        // full Unicode lower case: the search key
  std::string_view source_file_lower;  // empty when there is no source file
  std::optional<std::string_view> community_name;
  std::optional<std::string_view> file_type;
  std::optional<std::string_view> source_file;
  std::optional<std::string_view> source_location;
  int64_t community = -1;  // -1: none
  bool operator==(const Node&) const = default;
};

struct Edge {
  std::string_view relation;
  std::optional<std::string_view> confidence;
  uint32_t source = 0;  // node indices
  uint32_t target = 0;
  bool operator==(const Edge&) const = default;
};

struct Community {
  std::vector<std::string> top_files;  // at most three
  std::optional<std::string> name;
  int64_t id = -1;
  uint64_t node_count = 0;
  uint64_t internal_edges = 0;
  bool operator==(const Community&) const = default;
};

struct CommunityEdge {
  int64_t source = 0;  // the smaller community number
  int64_t target = 0;
  uint64_t count = 0;
  bool operator==(const CommunityEdge&) const = default;
};

struct IndexedGraph {
  LargeArray<Node> nodes;
  LargeArray<Edge> edges;
  // Per node, the indices of its edges in ascending order; a self-edge is
  // listed once. The length is the node's degree. All lists share one
  // array: node n's list runs from adjacency_offsets[n] to [n + 1].
  LargeArray<uint32_t> adjacency_offsets;
  LargeArray<uint32_t> adjacency_edges;
  std::vector<Community> communities;           // largest first, then by id
  std::vector<CommunityEdge> community_edges;  // largest count first
  TextStore texts;                             // what the views above point into

  // Equal when they hold the same graph, wherever their texts are stored.
  bool operator==(const IndexedGraph& other) const {
    return nodes == other.nodes && edges == other.edges && adjacency_offsets == other.adjacency_offsets &&
           adjacency_edges == other.adjacency_edges && communities == other.communities &&
           community_edges == other.community_edges;
  }

  std::span<const uint32_t> adjacency(uint32_t node) const {
    return {adjacency_edges.data() + adjacency_offsets[node], adjacency_offsets[node + 1] - adjacency_offsets[node]};
  }
};

// Orders texts by their full Unicode lower case, byte by byte, then by the
// unchanged texts; equal only when identical.
std::strong_ordering compare_text(std::string_view a, std::string_view b);
// The same order when both lower-case forms are at hand.
std::strong_ordering compare_text(std::string_view a, std::string_view a_lower, std::string_view b,
                                  std::string_view b_lower);

}  // namespace tarvo::code_graph
