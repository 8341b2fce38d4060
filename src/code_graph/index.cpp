#include "code_graph/index.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "support/result.h"
#include "support/text.h"

namespace tarvo::code_graph {

namespace {

struct Accumulator {
  std::optional<std::string> name;
  std::unordered_map<std::string_view, uint64_t> files;  // views into the nodes' source files
  uint64_t node_count = 0;
  uint64_t internal_edges = 0;
};

struct PairHash {
  size_t operator()(const std::pair<int64_t, int64_t>& p) const {
    return std::hash<int64_t>()(p.first) * 1000003u ^ std::hash<int64_t>()(p.second);
  }
};

// Node ids to indices, open addressing over the node list: a million ids
// cost a handful of allocations, not one each. Each slot keeps the id's
// hash beside the index, so a probe touches a node only on a likely match.
class IdTable {
 public:
  explicit IdTable(const std::vector<Node>& nodes) : nodes_(nodes), slots_(1024) {}
  std::optional<uint32_t> find(std::string_view id) const {
    const uint64_t hash = hash_of(id);
    for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.node == kEmpty) return std::nullopt;
      if (slot.hash == static_cast<uint32_t>(hash >> 32) && nodes_[slot.node].id == id) return slot.node;
    }
  }
  // `node` is not in the table yet.
  void insert(uint32_t node) {
    if (++count_ * 2 > slots_.size()) grow();
    place(node, hash_of(nodes_[node].id));
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t hash = 0;  // the upper half of the id's hash
    uint32_t node = kEmpty;
  };
  static uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>()(id); }
  void place(uint32_t node, uint64_t hash) {
    size_t at = hash & (slots_.size() - 1);
    while (slots_[at].node != kEmpty) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = {static_cast<uint32_t>(hash >> 32), node};
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.node != kEmpty) place(slot.node, hash_of(nodes_[slot.node].id));
    }
  }
  const std::vector<Node>& nodes_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Every edge under its source and, when another node, its target, in edge order.
void add_adjacency(IndexedGraph& graph) {
  std::vector<uint32_t>& offsets = graph.adjacency_offsets;
  offsets.assign(graph.nodes.size() + 1, 0);
  for (const Edge& edge : graph.edges) {
    ++offsets[edge.source + 1];
    if (edge.target != edge.source) ++offsets[edge.target + 1];
  }
  for (size_t n = 1; n < offsets.size(); ++n) offsets[n] += offsets[n - 1];
  graph.adjacency_edges.resize(offsets.back());
  std::vector<uint32_t> next(offsets.begin(), offsets.end() - 1);
  for (uint32_t e = 0; e < graph.edges.size(); ++e) {
    const Edge& edge = graph.edges[e];
    graph.adjacency_edges[next[edge.source]++] = e;
    if (edge.target != edge.source) graph.adjacency_edges[next[edge.target]++] = e;
  }
}

Node node_of(RawNode& raw) {
  Node node;
  node.id = std::move(*raw.id);
  node.label = raw.label ? std::move(*raw.label) : node.id;
  node.label_lower = text::to_lower(node.label);
  if (raw.source_file) node.source_file_lower = text::to_lower(*raw.source_file);
  node.community_name = std::move(raw.community_name);
  node.file_type = std::move(raw.file_type);
  node.source_file = std::move(raw.source_file);
  node.source_location = std::move(raw.source_location);
  node.community = raw.community;
  return node;
}

std::vector<std::string> top_files(const Accumulator& acc) {
  struct File {
    std::string_view name;
    std::string lower;
    uint64_t count;
  };
  std::vector<File> files;
  files.reserve(acc.files.size());
  for (const auto& [name, count] : acc.files) files.push_back({name, text::to_lower(name), count});
  const auto before = [](const File& a, const File& b) {
    if (a.count != b.count) return a.count > b.count;
    return compare_text(a.name, a.lower, b.name, b.lower) < 0;
  };
  const size_t kept = std::min<size_t>(3, files.size());
  std::partial_sort(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(kept), files.end(), before);
  std::vector<std::string> out;
  for (size_t k = 0; k < kept; ++k) out.emplace_back(files[k].name);
  return out;
}

void add_communities(IndexedGraph& graph) {
  std::unordered_map<int64_t, Accumulator> accumulators;
  for (const Node& node : graph.nodes) {
    Accumulator& acc = accumulators[node.community];
    ++acc.node_count;
    if (!acc.name && node.community_name) acc.name = node.community_name;
    if (node.source_file) ++acc.files[*node.source_file];
  }
  std::unordered_map<std::pair<int64_t, int64_t>, uint64_t, PairHash> pairs;
  for (const Edge& edge : graph.edges) {
    const int64_t a = graph.nodes[edge.source].community;
    const int64_t b = graph.nodes[edge.target].community;
    if (a == b) {
      ++accumulators[a].internal_edges;
    } else {
      ++pairs[std::minmax(a, b)];
    }
  }
  graph.communities.reserve(accumulators.size());
  for (auto& [id, acc] : accumulators) {
    graph.communities.push_back({top_files(acc), std::move(acc.name), id, acc.node_count, acc.internal_edges});
  }
  std::sort(graph.communities.begin(), graph.communities.end(), [](const Community& a, const Community& b) {
    if (a.node_count != b.node_count) return a.node_count > b.node_count;
    return a.id < b.id;
  });
  graph.community_edges.reserve(pairs.size());
  for (const auto& [pair, count] : pairs) graph.community_edges.push_back({pair.first, pair.second, count});
  std::sort(graph.community_edges.begin(), graph.community_edges.end(),
            [](const CommunityEdge& a, const CommunityEdge& b) {
              if (a.count != b.count) return a.count > b.count;
              if (a.source != b.source) return a.source < b.source;
              return a.target < b.target;
            });
}

}  // namespace

namespace {

// Builds while the records stream in. Links read before the node list is
// complete wait as records; later ones become edges at once.
class GraphBuilder final : public RecordSink {
 public:
  void list_opened(int list) override { links_given_ |= list == 1; }
  void node(RawNode& raw) override {
    if (!raw.id || ids_.find(*raw.id)) return;
    graph_.nodes.push_back(node_of(raw));
    ids_.insert(static_cast<uint32_t>(graph_.nodes.size() - 1));
  }
  void nodes_done() override { nodes_done_ = true; }
  void link(int list, RawLink& raw) override {
    if (list == 2 && links_given_) return;  // "links" wins over "edges"
    Lists& into = list == 1 ? links_ : edges_;
    if (nodes_done_) {
      add_edge(raw, into.edges);
    } else {
      into.waiting.push_back(std::move(raw));
    }
  }
  IndexedGraph finish(bool use_links) {
    Lists& used = use_links ? links_ : edges_;
    for (RawLink& raw : used.waiting) add_edge(raw, used.edges);
    graph_.edges = std::move(used.edges);
    links_ = {};
    edges_ = {};
    add_adjacency(graph_);
    add_communities(graph_);
    return std::move(graph_);
  }

 private:
  struct Lists {
    std::vector<Edge> edges;
    std::vector<RawLink> waiting;
  };
  void add_edge(RawLink& raw, std::vector<Edge>& edges) {
    if (!raw.source || !raw.target) return;
    const auto source = ids_.find(*raw.source);
    const auto target = ids_.find(*raw.target);
    if (!source || !target) return;
    edges.push_back({raw.relation ? std::move(*raw.relation) : std::string("related"), std::move(raw.confidence),
                     *source, *target});
  }

  IndexedGraph graph_;
  IdTable ids_{graph_.nodes};
  Lists links_, edges_;
  bool links_given_ = false;
  bool nodes_done_ = false;
};

}  // namespace

IndexedGraph index_graph(RawGraph raw) {
  GraphBuilder builder;
  for (RawNode& node : raw.nodes) builder.node(node);
  builder.nodes_done();
  for (RawLink& link : raw.links) builder.link(1, link);
  return builder.finish(true);
}

std::expected<IndexedGraph, ReadError> read_indexed_graph(const ByteSource& source, size_t buffer_size) {
  GraphBuilder builder;
  const ListsGiven given = TRY(read_records(source, builder, buffer_size));
  return builder.finish(given.links);
}

std::strong_ordering compare_text(std::string_view a, std::string_view a_lower, std::string_view b,
                                  std::string_view b_lower) {
  if (const auto by_lower = a_lower.compare(b_lower); by_lower != 0) return by_lower <=> 0;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_text(std::string_view a, std::string_view b) {
  if (a == b) return std::strong_ordering::equal;
  return compare_text(a, text::to_lower(a), b, text::to_lower(b));
}

}  // namespace tarvo::code_graph
