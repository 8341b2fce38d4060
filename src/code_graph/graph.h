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
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "code_graph/large_memory.h"
#include "code_graph/text_store.h"

namespace tarvo::code_graph {

// What many nodes share: their source file (with its lower case), file type
// and community name, kept once per distinct combination so that a node
// holds one pointer for all four.
struct NodeShared {
  TextRef source_file = nullptr;  // null: absent, as for the texts below
  TextRef source_file_lower = nullptr;
  TextRef file_type = nullptr;
  TextRef community_name = nullptr;
  // Its place in the graph's `node_shared`, from 1 (0: kNothingShared), so
  // that a search can keep one answer per record instead of one per node.
  uint32_t number = 0;
};
inline constexpr NodeShared kNothingShared{};

// A node's texts are references into its graph's TextStore: a node is a
// few pointers, which matters at a million nodes.
struct Node {
  TextRef id_ = nullptr;
  TextRef label_ = nullptr;
  TextRef label_lower_ = nullptr;
  TextRef source_location_ = nullptr;  // null: absent
  const NodeShared* shared_ = &kNothingShared;
  int64_t community = -1;  // -1: none

  std::string_view id() const { return text_of(id_); }
  std::string_view label() const { return text_of(label_); }
  std::string_view label_lower() const { return text_of(label_lower_); }  // the search key
  std::string_view source_file_lower() const {
    return shared_->source_file_lower ? text_of(shared_->source_file_lower) : std::string_view();
  }
  std::optional<std::string_view> community_name() const { return optional_text(shared_->community_name); }
  std::optional<std::string_view> file_type() const { return optional_text(shared_->file_type); }
  std::optional<std::string_view> source_file() const { return optional_text(shared_->source_file); }
  std::optional<std::string_view> source_location() const { return optional_text(source_location_); }

  // The same texts, wherever they are kept.
  bool operator==(const Node& other) const {
    return id() == other.id() && label() == other.label() && label_lower() == other.label_lower() &&
           source_file_lower() == other.source_file_lower() && community_name() == other.community_name() &&
           file_type() == other.file_type() && source_file() == other.source_file() &&
           source_location() == other.source_location() && community == other.community;
  }
};

// An edge's relation and confidence, kept once per distinct pair.
struct EdgeKind {
  TextRef relation = nullptr;
  TextRef confidence = nullptr;  // null: absent
};

struct Edge {
  const EdgeKind* kind_ = nullptr;
  uint32_t source = 0;  // node indices
  uint32_t target = 0;

  std::string_view relation() const { return text_of(kind_->relation); }
  std::optional<std::string_view> confidence() const { return optional_text(kind_->confidence); }

  bool operator==(const Edge& other) const {
    return relation() == other.relation() && confidence() == other.confidence() && source == other.source &&
           target == other.target;
  }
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
  // What nodes and edges point to; a deque never moves what it holds.
  std::deque<NodeShared> node_shared;
  std::deque<EdgeKind> edge_kinds;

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
