/*
 * Answers questions about a built code graph by copying what it finds into plain summaries; the
 * graph itself is only read. A project path is first checked and resolved, then its graph is
 * loaded, and the arguments given choose a single view. The views that list nodes collect node
 * indexes, rank them, cut the list at an effective limit and turn the survivors into summaries,
 * while the total keeps the count from before the cut. Project path and modification time are
 * added last, so a caller who already holds a graph can run a query without touching the disk.
 */
#include "code_graph/query.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "code_graph/load.h"
#include "support/fs.h"
#include "support/text.h"
#include "support/white_space.h"

namespace tarvo::code_graph {

namespace {

// `fallback` applies when the caller gives no limit or zero, `most` caps whatever else is asked
// for.
struct Limits {
  uint64_t fallback;
  uint64_t most;
};
constexpr Limits kNeighbourhood{150, 300};
constexpr Limits kSearch{50, 200};
constexpr Limits kCommunity{50, 200};
constexpr Limits kOverview{60, 200};
constexpr size_t kMaxEdges = 1500;
constexpr size_t kMaxCommunityEdges = 300;
constexpr uint64_t kMaxLine = 9'007'199'254'740'991;  // 2^53 - 1: exact in a JavaScript number

// Zero counts as "not given". For a search, none or 0 gives 50, 120 stays 120 and 1000 becomes
// 200.
size_t effective_limit(const std::optional<uint64_t>& limit, Limits limits) {
  if (!limit || *limit == 0) return limits.fallback;
  return std::min(*limit, limits.most);
}

uint64_t degree(const IndexedGraph& graph, uint32_t node) { return graph.adjacency(node).size(); }

// Larger degree first, then label in text order.
bool before_by_degree(const IndexedGraph& graph, uint32_t a, uint32_t b) {
  // Labels are compared only between nodes of equal degree.
  const uint64_t da = degree(graph, a), db = degree(graph, b);
  if (da != db) return da > db;
  const Node& na = graph.nodes[a];
  const Node& nb = graph.nodes[b];
  return compare_text(na.label(), na.label_lower(), nb.label(), nb.label_lower()) < 0;
}

std::vector<NodeSummary> node_list(const IndexedGraph& graph, const std::vector<uint32_t>& nodes, size_t count) {
  std::vector<NodeSummary> out;
  for (size_t k = 0; k < count && k < nodes.size(); ++k) out.push_back(node_summary(graph, nodes[k]));
  return out;
}

// Keeps an absent text apart from an empty one, and copies the characters so that the answer does
// not point into the graph.
std::optional<std::string> text_or_none(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// What makes two edges the same in an answer: ends, direction and relation, but not confidence.
// `relation` is a view, so a Triple must not outlive the text it was taken from.
struct Triple {
  uint32_t source, target;
  std::string_view relation;
  bool operator==(const Triple&) const = default;
};
// The two ends are mixed in differently, so that an edge and its reverse do not hash alike by
// construction.
struct TripleHash {
  size_t operator()(const Triple& t) const {
    return std::hash<std::string_view>()(t.relation) ^ (static_cast<size_t>(t.source) * 0x9E3779B97F4A7C15ull) ^
           (static_cast<size_t>(t.target) << 1);
  }
};

// Neighbours are ranked by how many edges tie them to the centre, then by degree and label. The
// edges returned are those with both ends among the centre and the kept neighbours, so links
// between two neighbours appear too. An id that no node has is a failure, not an empty view.
Result<GraphView> neighbourhood(const IndexedGraph& graph, const std::string& node_id, const GraphQuery& query) {
  const auto found = std::find_if(graph.nodes.begin(), graph.nodes.end(),
                                  [&](const Node& node) { return node.id() == node_id; });
  if (found == graph.nodes.end()) return fail(kNodeGone);
  const auto centre = static_cast<uint32_t>(found - graph.nodes.begin());
  // Edges per neighbour, in either direction: two edges from the centre to a node and one back
  // give that node 3.
  std::unordered_map<uint32_t, uint64_t> counts;
  for (uint32_t e : graph.adjacency(centre)) {
    const Edge& edge = graph.edges[e];
    const uint32_t other = edge.source != centre ? edge.source : edge.target;
    // An edge from the centre to itself yields the centre here; it is skipped so that the centre
    // is never its own neighbour.
    if (other != centre) ++counts[other];
  }
  std::vector<uint32_t> neighbours;
  neighbours.reserve(counts.size());
  for (const auto& [node, count] : counts) neighbours.push_back(node);
  std::sort(neighbours.begin(), neighbours.end(), [&](uint32_t a, uint32_t b) {
    // `counts` holds each node being sorted, so these lookups insert nothing.
    if (counts[a] != counts[b]) return counts[a] > counts[b];
    return before_by_degree(graph, a, b);
  });
  const size_t limit = effective_limit(query.limit, kNeighbourhood);
  const size_t kept = std::min(limit, neighbours.size());
  std::unordered_set<uint32_t> included(neighbours.begin(), neighbours.begin() + static_cast<std::ptrdiff_t>(kept));
  // The centre is not in `neighbours`, yet its own edges would fail the test below without it.
  included.insert(centre);

  // An edge can be met from both of its ends, and parallel edges can share a relation; either way
  // it is listed once.
  std::unordered_set<Triple, TripleHash> seen;
  std::vector<EdgeSummary> edges;
  bool edges_left_out = false;
  const auto visit = [&](uint32_t node) {
    for (uint32_t e : graph.adjacency(node)) {
      const Edge& edge = graph.edges[e];
      if (!included.contains(edge.source) || !included.contains(edge.target)) continue;
      // Tested before the cap, so meeting an edge that is already listed does not mark the answer
      // as truncated.
      if (!seen.insert({edge.source, edge.target, edge.relation()}).second) continue;
      if (edges.size() >= kMaxEdges) {
        edges_left_out = true;
        continue;
      }
      edges.push_back({text_or_none(edge.confidence()), std::string(edge.relation()),
                       std::string(graph.nodes[edge.source].id()), std::string(graph.nodes[edge.target].id())});
    }
  };
  // The centre goes first and the neighbours follow in rank order, so when the cap is reached it
  // is the edges of the lowest ranked ones that are lost.
  visit(centre);
  for (size_t k = 0; k < kept; ++k) visit(neighbours[k]);
  GraphView view;
  view.center = node_summary(graph, centre);
  view.edges = std::move(edges);
  view.mode = "neighborhood";
  view.nodes = node_list(graph, neighbours, kept);
  view.total = neighbours.size();
  // Either cut counts: a view with all its neighbours is still truncated when edges were dropped
  // at the cap.
  view.truncated = neighbours.size() > limit || edges_left_out;
  return view;
}

// Per shared record (by its number), whether its lower-case file holds
// `wanted`: a few thousand files answer for a million nodes. Empty when
// none does, so that the node loop can skip files altogether.
std::vector<uint8_t> files_holding(const IndexedGraph& graph, std::string_view wanted) {
  std::vector<uint8_t> holds;
  for (const NodeShared& shared : graph.node_shared) {
    if (shared.source_file_lower == nullptr || text_of(shared.source_file_lower).find(wanted) == std::string::npos) {
      continue;
    }
    // Allocated at the first hit. The extra slot lets a record's number run up to the count of
    // records itself.
    if (holds.empty()) holds.resize(graph.node_shared.size() + 1);
    holds[shared.number] = 1;
  }
  return holds;
}

// `typed` must not be empty: an empty text would be found at 0 in each label and match every node.
// Both sides are compared in lower case, while the answer repeats the text as typed.
GraphView search(const IndexedGraph& graph, const std::string& typed, const GraphQuery& query) {
  const std::string wanted = text::to_lower(typed);
  struct Match {
    uint32_t node;
    uint8_t rank;
  };
  std::vector<Match> matches;
  const std::vector<uint8_t> files = files_holding(graph, wanted);
  // One find per label: a label starts with `wanted` exactly when its
  // first occurrence is at 0.
  for (uint32_t n = 0; n < graph.nodes.size(); ++n) {
    const Node& node = graph.nodes[n];
    const std::string_view label = node.label_lower();
    const size_t at = label.find(wanted);
    uint8_t rank;
    // Lower ranks come first. For "auth", the label "auth" gets 0, "authenticate" 1 and "oauth" 2;
    // a node whose file alone holds the text gets 3.
    if (at == 0) {
      rank = label.size() == wanted.size() ? 0 : 1;
    } else if (at != std::string_view::npos) {
      rank = 2;
    } else if (!files.empty() && files[node.shared_->number]) {
      rank = 3;
    } else {
      continue;
    }
    matches.push_back({n, rank});
  }
  // Matches were collected in node order and the sort is stable, so full ties keep that order.
  std::stable_sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return before_by_degree(graph, a.node, b.node);
  });
  const size_t limit = effective_limit(query.limit, kSearch);
  GraphView view;
  view.mode = "search";
  // Set even without matches, so that the answer carries an empty list instead of leaving the key
  // out.
  view.nodes.emplace();
  for (size_t k = 0; k < limit && k < matches.size(); ++k) view.nodes->push_back(node_summary(graph, matches[k].node));
  view.query = typed;
  view.total = matches.size();
  view.truncated = matches.size() > limit;
  return view;
}

// Scans all nodes for the community number. A number without an entry in the community table is no
// error: the members found, if any, are still listed.
GraphView community_members(const IndexedGraph& graph, int64_t community, const GraphQuery& query) {
  std::vector<uint32_t> members;
  for (uint32_t n = 0; n < graph.nodes.size(); ++n) {
    if (graph.nodes[n].community == community) members.push_back(n);
  }
  std::stable_sort(members.begin(), members.end(),
                   [&](uint32_t a, uint32_t b) { return before_by_degree(graph, a, b); });
  const size_t limit = effective_limit(query.limit, kCommunity);
  const auto found = std::find_if(graph.communities.begin(), graph.communities.end(),
                                  [&](const Community& c) { return c.id == community; });
  GraphView view;
  // The outer optional is set in both cases and only the inner one may be empty, which is what
  // separates a null community from a key left out.
  view.community = found == graph.communities.end() ? std::nullopt : std::optional<Community>(*found);
  view.mode = "community";
  view.nodes = node_list(graph, members, limit);
  view.total = members.size();
  view.truncated = members.size() > limit;
  return view;
}

// Takes communities from the front of the graph's table, so their order there decides which ones
// are shown. Links between communities are kept only when both ends are among those shown.
GraphView overview(const IndexedGraph& graph, const GraphQuery& query) {
  const size_t limit = effective_limit(query.limit, kOverview);
  const size_t kept = std::min(limit, graph.communities.size());
  GraphView view;
  view.communities.emplace(graph.communities.begin(), graph.communities.begin() + static_cast<std::ptrdiff_t>(kept));
  std::unordered_set<int64_t> selected;
  for (size_t k = 0; k < kept; ++k) selected.insert(graph.communities[k].id);
  view.community_edges.emplace();
  for (const CommunityEdge& edge : graph.community_edges) {
    if (view.community_edges->size() >= kMaxCommunityEdges) break;
    if (!selected.contains(edge.source) || !selected.contains(edge.target)) continue;
    view.community_edges->push_back(edge);
  }
  view.mode = "overview";
  view.total = graph.communities.size();
  view.truncated = graph.communities.size() > limit;
  return view;
}

// Drops a leading `\\?\`, so `\\?\C:\app` becomes `C:\app`; other paths pass unchanged.
std::string without_long_path_marker(std::string path) {
  if (path.starts_with("\\\\?\\")) path.erase(0, 4);
  return path;
}

// Times before 1970 become 0, since the result is unsigned. The rest is cut, not rounded: 12 s and
// 345,678,901 ns give 12345.
uint64_t milliseconds_of(const FileTime& time) {
  if (time.seconds < 0) return 0;
  return static_cast<uint64_t>(time.seconds) * 1000 + static_cast<uint64_t>(time.nanoseconds) / 1'000'000;
}

// The length of the run of Unicode White_Space that `text` starts with.
size_t leading_white_space(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    // The lead byte tells how long the character should be; a stray continuation byte is taken as
    // 2 here and then stopped by the UTF-8 check below.
    const size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (at + length > text.size()) break;
    const std::string_view piece = text.substr(at, length);
    if (!text::is_valid_utf8(piece) || !text::split_white_space(piece).empty()) break;
    at += length;
  }
  return at;
}

}  // namespace

// One optional L, then digits at once: "L 42" gives nothing because of the space, and whatever
// follows the digits is ignored.
std::optional<uint64_t> source_line(std::string_view location) {
  size_t at = leading_white_space(location);
  if (at < location.size() && (location[at] == 'L' || location[at] == 'l')) ++at;
  const size_t digits_start = at;
  while (at < location.size() && location[at] >= '0' && location[at] <= '9') ++at;
  if (at == digits_start) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(location.data() + digits_start, location.data() + at, value);
  if (ec != std::errc() || value == 0 || value > kMaxLine) return std::nullopt;
  return value;
}

// `index` must be a valid node index. The values are given by position, so their order must follow
// the declaration of NodeSummary.
NodeSummary node_summary(const IndexedGraph& graph, uint32_t index) {
  const Node& node = graph.nodes[index];
  const auto location = node.source_location();
  return NodeSummary{node.community,
                     text_or_none(node.community_name()),
                     degree(graph, index),
                     text_or_none(node.file_type()),
                     std::string(node.id()),
                     std::string(node.label()),
                     location ? source_line(*location) : std::nullopt,
                     text_or_none(node.source_file()),
                     text_or_none(location)};
}

// The first argument that is filled wins: node id, then text, then community, then the overview.
// An empty id or a blank text counts as not given, so the choice falls through to the next. Only
// the neighbourhood can fail.
Result<GraphView> run_graph_query(const IndexedGraph& graph, const GraphQuery& query) {
  GraphView answer;
  if (query.node_id && !query.node_id->empty()) {
    answer = TRY(neighbourhood(graph, *query.node_id, query));
  } else if (const std::string typed = query.query ? text::trim(*query.query) : std::string(); !typed.empty()) {
    answer = search(graph, typed, query);
  } else if (query.community) {
    answer = community_members(graph, *query.community, query);
  } else {
    answer = overview(graph, query);
  }
  // Sizes of the whole graph, whichever view was chosen; `total` speaks of the view alone.
  answer.totals = GraphTotals{graph.communities.size(), graph.edges.size(), graph.nodes.size()};
  return answer;
}

Result<GraphView> query_project_graph(std::string_view project_path, const GraphQuery& query) {
  const std::string trimmed = text::trim(project_path);
  if (trimmed.empty()) return fail(kNoProject);
  // A C string ends at its first NUL, so the system calls would otherwise see a shorter path than
  // the one given.
  if (fs::has_nul(trimmed)) return fail(kProjectMissing);
  auto canonical = fs::canonicalize(trimmed);
  if (!canonical) return fail(kProjectMissing);
  struct stat st {};
  if (::stat(canonical->c_str(), &st) != 0) return fail(kProjectMissing);
  if (!S_ISDIR(st.st_mode)) return fail(kNotAFolder);
  // `loaded` shares ownership of the graph, which therefore stays alive during the query even if
  // the cache drops it meanwhile.
  const LoadedGraph loaded = TRY(load_graph(*canonical));
  GraphView answer = TRY(run_graph_query(*loaded.graph, query));
  answer.project_path = without_long_path_marker(canonical->string());
  answer.updated_at = milliseconds_of(loaded.modified);
  return answer;
}

}  // namespace tarvo::code_graph
