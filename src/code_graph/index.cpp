#include "code_graph/index.h"

#include <algorithm>
#include <exception>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

#include "code_graph/id_table.h"
#include "code_graph/record_pipe.h"
#include "code_graph/shared_table.h"
#include "support/result.h"
#include "support/text.h"

namespace tarvo::code_graph {

namespace {

struct Accumulator {
  TextRef name = nullptr;
  // By the kept source file: kept once per text, so the reference stands
  // for the text.
  std::unordered_map<TextRef, uint64_t> files;
  uint64_t node_count = 0;
  uint64_t internal_edges = 0;
};

struct PairHash {
  size_t operator()(const std::pair<int64_t, int64_t>& p) const {
    return std::hash<int64_t>()(p.first) * 1000003u ^ std::hash<int64_t>()(p.second);
  }
};

// How far ahead the passes over all edges warm the entries of the edges'
// nodes: targets, and sources of real graphs, land anywhere.
constexpr size_t kAhead = 16;

// Every edge under its source and, when another node, its target, in edge
// order. Each node's count is turned into where its list ends, and the
// edges, taken last first, move it back to where the list starts.
void add_adjacency(IndexedGraph& graph) {
  LargeArray<uint32_t>& offsets = graph.adjacency_offsets;
  const LargeArray<Edge>& edges = graph.edges;
  offsets.assign(graph.nodes.size() + 1, 0);
  for (size_t e = 0; e < edges.size(); ++e) {
    if (e + kAhead < edges.size()) __builtin_prefetch(&offsets[edges[e + kAhead].target]);
    const Edge& edge = edges[e];
    ++offsets[edge.source];
    if (edge.target != edge.source) ++offsets[edge.target];
  }
  for (size_t n = 1; n < offsets.size(); ++n) offsets[n] += offsets[n - 1];
  graph.adjacency_edges.resize(offsets.back());
  for (size_t e = edges.size(); e-- > 0;) {
    if (e >= kAhead) __builtin_prefetch(&offsets[edges[e - kAhead].target]);
    const Edge& edge = edges[e];
    graph.adjacency_edges[--offsets[edge.source]] = static_cast<uint32_t>(e);
    if (edge.target != edge.source) graph.adjacency_edges[--offsets[edge.target]] = static_cast<uint32_t>(e);
  }
}

std::vector<std::string> top_files(const Accumulator& acc) {
  struct File {
    std::string_view name;
    std::string lower;
    uint64_t count;
  };
  std::vector<File> files;
  files.reserve(acc.files.size());
  for (const auto& [name, count] : acc.files) files.push_back({text_of(name), text::to_lower(text_of(name)), count});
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
    if (!acc.name && node.shared_->community_name) acc.name = node.shared_->community_name;
    if (node.shared_->source_file) ++acc.files[node.shared_->source_file];
  }
  std::unordered_map<std::pair<int64_t, int64_t>, uint64_t, PairHash> pairs;
  for (size_t e = 0; e < graph.edges.size(); ++e) {
    if (e + kAhead < graph.edges.size()) __builtin_prefetch(&graph.nodes[graph.edges[e + kAhead].target]);
    const Edge& edge = graph.edges[e];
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
    std::optional<std::string> name;
    if (acc.name) name.emplace(text_of(acc.name));
    graph.communities.push_back({top_files(acc), std::move(name), id, acc.node_count, acc.internal_edges});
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

// The two read only the nodes and edges and fill different tables, so they
// run side by side: the load waits for the longer one only.
void add_adjacency_and_communities(IndexedGraph& graph) {
  std::exception_ptr thrown;
  std::thread communities([&] {
    try {
      add_communities(graph);
    } catch (...) {
      thrown = std::current_exception();
    }
  });
  try {
    add_adjacency(graph);
  } catch (...) {
    communities.join();
    throw;
  }
  communities.join();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace

namespace {

// Builds while the records stream in. Nodes are indexed as they come (the
// file is read on another thread meanwhile, so a lookup's cache miss costs
// little), a node whose id an earlier node has being dropped; links read
// before the node list is complete wait as records, later ones are resolved
// a batch at a time. Link lookups go through in batches so that those of a
// batch, which land all over a large table, overlap their cache misses.
class GraphBuilder final : public RecordVisitor {
 public:
  void list_opened(int list) override { links_given_ |= list == 1; }
  // A node's shared record is found when the next node comes, its slot
  // fetched meanwhile: nodes whose files take turns cost a cache miss each
  // there, which reading the next record hides.
  void node(const NodeFields& raw) override {
    if (!raw.id) return;
    const IdTable::Probe probe = ids_.probe(*raw.id);
    if (probe.node) return;  // the first node with an id wins
    const auto at = static_cast<uint32_t>(graph_.nodes.size());
    if (raw.source_file || raw.file_type || raw.community_name) {
      PendingShared& pending = pending_[next_];
      pending.node = at;
      pending.has_file = raw.source_file.has_value();
      if (pending.has_file) pending.file.assign(*raw.source_file);
      pending.file_type = raw.file_type ? repeated(*raw.file_type, last_file_type_) : nullptr;
      pending.community_name = raw.community_name ? repeated(*raw.community_name, last_community_name_) : nullptr;
      pending.hash = NodeSharedTable::hash_of(pending.file_text(), pending.file_type, pending.community_name);
      shared_.prefetch(pending.hash);
      graph_.nodes.push_back(node_of(raw));
      settle_pending();
      pending_waits_ = true;
      next_ = 1 - next_;
    } else {
      graph_.nodes.push_back(node_of(raw));
    }
    ids_.insert(probe, at, graph_.nodes[at].id_);
  }
  void nodes_done() override { nodes_complete(); }
  void link(int list, const LinkFields& raw) override {
    if (list == 2 && links_given_) return;  // "links" wins over "edges"
    if (!raw.source || !raw.target) return;
    Lists& into = list == 1 ? links_ : edges_;
    const TextRef relation = raw.relation ? repeated(*raw.relation, last_relation_) : related();
    const TextRef confidence = raw.confidence ? repeated(*raw.confidence, last_confidence_) : nullptr;
    into.waiting.push_back({static_cast<uint32_t>(into.ids.size()), static_cast<uint32_t>(raw.source->size()),
                            static_cast<uint32_t>(raw.target->size()), edge_kind(relation, confidence)});
    into.ids += *raw.source;
    into.ids += *raw.target;
    if (indexed_ && into.waiting.size() >= kBatch) add_edges(into);
  }
  IndexedGraph finish(bool use_links) {
    nodes_complete();
    Lists& used = use_links ? links_ : edges_;
    add_edges(used);
    graph_.edges = std::move(used.edges);
    // What only resolving the links needed goes first, so that the arrays
    // still to come can be given its pages.
    ids_ = {};
    links_ = {};
    edges_ = {};
    add_adjacency_and_communities(graph_);
    return std::move(graph_);
  }

 private:
  static constexpr size_t kBatch = 32;
  static constexpr size_t kScannedKinds = 8;
  struct KeyHash {
    size_t operator()(const std::pair<TextRef, TextRef>& key) const {
      return std::hash<TextRef>()(key.first) * 1000003u ^ std::hash<TextRef>()(key.second);
    }
  };
  // What a node's shared record is found by, kept until it is settled.
  struct PendingShared {
    size_t node = 0;
    bool has_file = false;
    std::string file;
    TextRef file_type = nullptr, community_name = nullptr;
    uint64_t hash = 0;
    std::optional<std::string_view> file_text() const {
      if (!has_file) return std::nullopt;
      return file;
    }
  };
  // A link whose ends are still to be found: its ids are the `source_size`
  // bytes at `at` in its list's `ids`, then the target's.
  struct WaitingLink {
    uint32_t at = 0, source_size = 0, target_size = 0;
    const EdgeKind* kind = nullptr;
  };
  // A link's source [0] and target [1]: the node when guessed, else the
  // hash of the id to look up.
  struct Ends {
    std::optional<uint32_t> node[2];
    uint32_t hash[2] = {0, 0};
  };
  struct Lists {
    LargeArray<Edge> edges;
    std::vector<WaitingLink> waiting;
    std::string ids;
  };

  // From here on a link's ends can be looked up.
  void nodes_complete() {
    settle_pending();
    indexed_ = true;
  }

  void add_edges(Lists& into) {
    const std::vector<WaitingLink>& waiting = into.waiting;
    for (size_t from = 0; from < waiting.size(); from += kBatch) {
      const size_t to = std::min(waiting.size(), from + kBatch);
      Ends ends[kBatch];
      for (size_t k = from; k < to; ++k) {
        Ends& at = ends[k - from];
        for (int end = 0; end < 2; ++end) {
          const std::string_view id = id_of(into, waiting[k], end);
          at.node[end] = guess(id, last_end_[end]);
          if (at.node[end]) continue;
          at.hash[end] = IdTable::hash_of(id);
          ids_.prefetch(at.hash[end]);
        }
      }
      for (size_t k = 0; k < to - from; ++k) {
        for (int end = 0; end < 2; ++end) {
          if (!ends[k].node[end]) ids_.prefetch_text(ends[k].hash[end]);
        }
      }
      for (size_t k = from; k < to; ++k) add_edge(into, waiting[k], ends[k - from]);
    }
    into.waiting.clear();
    into.ids.clear();
  }

  static std::string_view id_of(const Lists& list, const WaitingLink& link, int end) {
    const char* source = list.ids.data() + link.at;
    return end == 0 ? std::string_view(source, link.source_size)
                    : std::string_view(source + link.source_size, link.target_size);
  }

  // A link end's node when it is the node of that end of the link before
  // (as far as known), or one of the two after it: links mostly come grouped
  // by source in node order, and many run through their targets in order
  // too. The guess is checked against the node's id, and ids are unique
  // once indexed, so it only ever saves the lookup.
  std::optional<uint32_t> guess(std::string_view id, uint32_t& last) const {
    const LargeArray<Node>& nodes = graph_.nodes;
    for (size_t n = last; n < nodes.size() && n < size_t{last} + 3; ++n) {
      if (nodes[n].id() == id) return last = static_cast<uint32_t>(n);
    }
    return std::nullopt;
  }

  void add_edge(Lists& into, const WaitingLink& link, const Ends& ends) {
    const auto source = ends.node[0] ? ends.node[0] : ids_.probe(id_of(into, link, 0), ends.hash[0]).node;
    if (!source) return;
    const auto target = ends.node[1] ? ends.node[1] : ids_.probe(id_of(into, link, 1), ends.hash[1]).node;
    if (!target) return;
    // The next batch guesses from where this link's ends were.
    last_end_[0] = *source;
    last_end_[1] = *target;
    into.edges.push_back({link.kind, *source, *target});
  }

  // The kept pair of kept texts. Most graphs have a handful of pairs,
  // found by a scan; a map takes the rest.
  const EdgeKind* edge_kind(TextRef relation, TextRef confidence) {
    for (const EdgeKind* kind : first_kinds_) {
      if (kind->relation == relation && kind->confidence == confidence) return kind;
    }
    auto [at, added] = kinds_.try_emplace({relation, confidence}, nullptr);
    if (added) {
      at->second = &graph_.edge_kinds.emplace_back(EdgeKind{relation, confidence});
      if (first_kinds_.size() < kScannedKinds) first_kinds_.push_back(at->second);
    }
    return at->second;
  }

  // The kept record of these texts, the last one remembered: runs of nodes
  // from one file skip the lookup.
  const NodeShared* node_shared(const PendingShared& pending) {
    const auto file = pending.file_text();
    const TextRef file_type = pending.file_type, community_name = pending.community_name;
    if (last_shared_ && NodeSharedTable::same(*last_shared_, file, file_type, community_name)) return last_shared_;
    const NodeSharedTable::Probe probe = shared_.probe(file, file_type, community_name, pending.hash);
    if (probe.shared) return last_shared_ = probe.shared;
    TextRef kept = nullptr, kept_lower = nullptr;
    if (file) {
      // A file named beside other types or community names is kept once,
      // and its lower case worked out once.
      kept = texts().intern(*file);
      auto [lowered, first] = file_lower_.try_emplace(kept);
      if (first) lowered->second = lower(kept);
      kept_lower = lowered->second;
    }
    const auto number = static_cast<uint32_t>(graph_.node_shared.size() + 1);
    last_shared_ = &graph_.node_shared.emplace_back(NodeShared{kept, kept_lower, file_type, community_name, number});
    shared_.insert(probe, last_shared_);
    return last_shared_;
  }

  void settle_pending() {
    if (!pending_waits_) return;
    const PendingShared& pending = pending_[1 - next_];
    graph_.nodes[pending.node].shared_ = node_shared(pending);
    pending_waits_ = false;
  }

  // The node without its shared record, which settle_pending gives it.
  Node node_of(const NodeFields& raw) {
    Node node;
    node.id_ = texts().add(*raw.id);
    node.label_ = raw.label ? texts().add(*raw.label) : node.id_;
    node.label_lower_ = lower(node.label_);
    if (raw.source_location) node.source_location_ = texts().add(*raw.source_location);
    node.community = raw.community;
    return node;
  }

  // The kept copy of a text that records repeat, with the last one
  // remembered: runs of one value skip the lookup.
  TextRef repeated(std::string_view text, TextRef& last) {
    if (last == nullptr || text != text_of(last)) last = texts().intern(text);
    return last;
  }

  TextRef related() {
    if (related_ == nullptr) related_ = texts().intern("related");
    return related_;
  }

  // The text in full Unicode lower case, sharing its bytes when already so.
  TextRef lower(TextRef kept) {
    const std::string_view text = text_of(kept);
    bool upper = false;
    for (const char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        const std::string lowered = text::to_lower(text);
        return lowered == text ? kept : texts().add(lowered);
      }
      upper |= c >= 'A' && c <= 'Z';
    }
    if (!upper) return kept;
    const TextRef out = texts().allocate(text.size());
    char* bytes = TextStore::bytes(out);
    for (size_t k = 0; k < text.size(); ++k) {
      const char c = text[k];
      bytes[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
  }

  TextStore& texts() { return graph_.texts; }

  IndexedGraph graph_;
  IdTable ids_;
  Lists links_, edges_;
  bool links_given_ = false;
  bool indexed_ = false;
  PendingShared pending_[2];  // the node waiting for its record, and the next
  int next_ = 0;              // where the next node's goes
  bool pending_waits_ = false;
  uint32_t last_end_[2] = {0, 0};  // the nodes of the last link's ends
  std::unordered_map<TextRef, TextRef> file_lower_;  // by the kept source file
  NodeSharedTable shared_;
  const NodeShared* last_shared_ = nullptr;
  std::unordered_map<std::pair<TextRef, TextRef>, const EdgeKind*, KeyHash> kinds_;
  std::vector<const EdgeKind*> first_kinds_;
  TextRef last_relation_ = nullptr, last_confidence_ = nullptr;
  TextRef last_community_name_ = nullptr, last_file_type_ = nullptr, related_ = nullptr;
};

}  // namespace

IndexedGraph index_graph(RawGraph raw) {
  GraphBuilder builder;
  for (const RawNode& node : raw.nodes) builder.node(fields_of(node));
  builder.nodes_done();
  for (const RawLink& link : raw.links) builder.link(1, fields_of(link));
  return builder.finish(true);
}

std::expected<IndexedGraph, ReadError> read_indexed_graph(const ByteSource& source, size_t buffer_size) {
  // Lexing takes about as long as building: the file is read on a thread of
  // its own, so that a load costs about the larger of the two.
  RecordPipe pipe;
  std::optional<std::expected<ListsGiven, ReadError>> read;
  std::exception_ptr thrown;
  std::thread reader([&] {
    try {
      read = read_records(source, pipe.sink(), buffer_size);
    } catch (...) {
      thrown = std::current_exception();
    }
    pipe.close(thrown == nullptr);
  });
  GraphBuilder builder;
  try {
    while (pipe.replay_next(builder)) {
    }
  } catch (...) {
    pipe.stop();
    reader.join();
    throw;
  }
  reader.join();
  if (thrown) std::rethrow_exception(thrown);
  const ListsGiven given = TRY(std::move(*read));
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
