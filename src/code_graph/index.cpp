#include "code_graph/index.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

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

IndexedGraph index_graph(RawGraph raw) {
  IndexedGraph graph;
  graph.nodes.reserve(raw.nodes.size());
  std::unordered_map<std::string_view, uint32_t> index;
  index.reserve(raw.nodes.size());
  for (RawNode& node : raw.nodes) {
    if (!node.id || index.contains(*node.id)) continue;
    graph.nodes.push_back(node_of(node));
    // The node list never reallocates (reserved above), so the view stays valid.
    index.emplace(graph.nodes.back().id, static_cast<uint32_t>(graph.nodes.size() - 1));
  }
  raw.nodes = {};
  graph.adjacency.resize(graph.nodes.size());
  graph.edges.reserve(raw.links.size());
  for (RawLink& link : raw.links) {
    if (!link.source || !link.target) continue;
    const auto source = index.find(*link.source);
    const auto target = index.find(*link.target);
    if (source == index.end() || target == index.end()) continue;
    const auto at = static_cast<uint32_t>(graph.edges.size());
    graph.edges.push_back({link.relation ? std::move(*link.relation) : std::string("related"),
                           std::move(link.confidence), source->second, target->second});
    graph.adjacency[source->second].push_back(at);
    if (target->second != source->second) graph.adjacency[target->second].push_back(at);
  }
  add_communities(graph);
  return graph;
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
