// The code graph's streaming reader against a whole-document parse with
// the same rules: the same nodes and links, the same graph when built while
// reading as when built from the whole document's records, or both refuse;
// and the built graph holds the nodes whose id came first and every link
// whose ends name them, as a plain map of the records finds them. The first
// byte picks the read buffer's size, so tokens are split across refills at
// every place.
#include <cstring>
#include <unordered_map>

#include "code_graph/index.h"
#include "code_graph/reader.h"
#include "fuzz_support.h"
#include "support/json_path.h"
#include "support/text.h"

namespace {

using namespace tarvo::code_graph;
using tarvo::Json;
using tarvo::fuzz::shown;
namespace json = tarvo::json;

constexpr std::string_view kNodeKeys[] = {"id",        "label",       "community",      "community_name",
                                          "file_type", "source_file", "source_location"};
constexpr std::string_view kLinkKeys[] = {"source", "target", "relation", "confidence"};
constexpr std::string_view kGraphKeys[] = {"nodes", "links", "edges"};

template <size_t N>
int field_of(const std::string_view (&keys)[N], std::string_view key) {
  for (size_t k = 0; k < N; ++k) {
    if (keys[k] == key) return static_cast<int>(k);
  }
  return -1;
}

// The value of listed field `k` of a record, null when absent.
template <size_t N>
Json field(const Json& record, const std::string_view (&keys)[N], size_t k) {
  if (record.is_array()) return k < record.size() ? record[k] : Json(nullptr);
  const auto it = record.find(std::string(keys[k]));
  return it == record.end() ? Json(nullptr) : *it;
}

std::optional<std::string> text_field(const Json& value) {
  if (!value.is_string() || tarvo::text::is_blank(value.get<std::string>())) return std::nullopt;
  return value.get<std::string>();
}

// The list at `k`: nothing when absent or null, an error when not a list of records.
std::optional<std::optional<Json>> list(const Json& doc, size_t k) {
  const Json value = field(doc, kGraphKeys, k);
  if (value.is_null()) return std::optional<Json>();
  if (!value.is_array()) return std::nullopt;
  for (const auto& record : value) {
    if (!record.is_object() && !record.is_array()) return std::nullopt;
  }
  return std::optional<Json>(value);
}

std::optional<RawGraph> oracle(std::string_view text) {
  const auto plain = json::parse_json(text);
  if (!plain) return std::nullopt;
  const bool positional = plain->is_array();
  // Which list a path's first step names, by the document's own form.
  const auto list_of = [&](const std::string& step) -> int {
    const int k = positional ? (step == "0" ? 0 : step == "1" ? 1 : step == "2" ? 2 : -1) : field_of(kGraphKeys, step);
    return k <= 0 ? k : 1;  // -1 none, 0 nodes, 1 a link list
  };
  const auto doc = json::parse_json_by_path(text, [&](const json::JsonPath& at, std::string_view key) {
    if (at.empty()) return !positional && field_of(kGraphKeys, key) >= 0;
    if (at.size() != 2) return false;
    const int which = list_of(at[0]);
    return which == 0 ? field_of(kNodeKeys, key) >= 0 : which == 1 && field_of(kLinkKeys, key) >= 0;
  });
  if (!doc || (!doc->is_object() && !doc->is_array())) return std::nullopt;
  const auto nodes = list(*doc, 0), links = list(*doc, 1), edges = list(*doc, 2);
  if (!nodes || !links || !edges || !*nodes) return std::nullopt;
  const std::optional<Json>& used = *links ? *links : *edges;
  if (!used) return std::nullopt;
  RawGraph raw;
  for (const auto& record : **nodes) {
    RawNode node;
    node.id = id_text(field(record, kNodeKeys, 0));
    node.label = text_field(field(record, kNodeKeys, 1));
    node.community = community_of(field(record, kNodeKeys, 2));
    node.community_name = text_field(field(record, kNodeKeys, 3));
    node.file_type = text_field(field(record, kNodeKeys, 4));
    node.source_file = text_field(field(record, kNodeKeys, 5));
    node.source_location = text_field(field(record, kNodeKeys, 6));
    raw.nodes.push_back(std::move(node));
  }
  for (const auto& record : *used) {
    raw.links.push_back({id_text(field(record, kLinkKeys, 0)), id_text(field(record, kLinkKeys, 1)),
                         text_field(field(record, kLinkKeys, 2)), text_field(field(record, kLinkKeys, 3))});
  }
  return raw;
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return *text;
}

void check_against_records(const IndexedGraph& graph, const RawGraph& raw, std::string_view text) {
  std::unordered_map<std::string, uint32_t> index;
  std::vector<const RawNode*> kept;
  for (const RawNode& node : raw.nodes) {
    if (!node.id || !index.emplace(*node.id, kept.size()).second) continue;
    kept.push_back(&node);
  }
  FUZZ_CHECK(graph.nodes.size() == kept.size(), "kept nodes differ for " << shown(text));
  for (size_t k = 0; k < kept.size(); ++k) {
    const Node& node = graph.nodes[k];
    const RawNode& record = *kept[k];
    FUZZ_CHECK(node.id() == *record.id && node.label() == record.label.value_or(*record.id) &&
                   node.community == record.community && node.community_name() == view(record.community_name) &&
                   node.file_type() == view(record.file_type) && node.source_file() == view(record.source_file) &&
                   node.source_location() == view(record.source_location),
               "node " << k << " differs for " << shown(text));
  }
  size_t e = 0;
  for (const RawLink& link : raw.links) {
    if (!link.source || !link.target) continue;
    const auto source = index.find(*link.source), target = index.find(*link.target);
    if (source == index.end() || target == index.end()) continue;
    FUZZ_CHECK(e < graph.edges.size(), "too few edges for " << shown(text));
    const Edge& edge = graph.edges[e++];
    FUZZ_CHECK(edge.source == source->second && edge.target == target->second &&
                   edge.relation() == link.relation.value_or("related") && edge.confidence() == view(link.confidence),
               "edge " << e - 1 << " differs for " << shown(text));
  }
  FUZZ_CHECK(e == graph.edges.size(), "too many edges for " << shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const size_t buffer = 1 + in.below(16);
  const std::string_view text = in.rest();
  size_t at = 0;
  const ByteSource source = [&](char* out, size_t room) -> ssize_t {
    const size_t n = std::min(room, text.size() - at);
    std::memcpy(out, text.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
  const auto streamed = read_graph(source, buffer);
  const auto whole = oracle(text);
  if (streamed && !whole) {
    // The whole-document reader stops one level short of the stream's limit.
    FUZZ_CHECK(tarvo::fuzz::json_nesting(text) == static_cast<int>(kMaxNesting), "only the stream accepts " << shown(text));
    return 0;
  }
  FUZZ_CHECK(streamed.has_value() == whole.has_value(),
             "stream " << (streamed ? "accepts" : "refuses: " + streamed.error().text) << " " << shown(text));
  if (!streamed) {
    FUZZ_CHECK(streamed.error().fault == ReadFault::unrecognised || !streamed.error().text.empty(), shown(text));
    FUZZ_CHECK(streamed.error().fault != ReadFault::reader || streamed.error().text.find(" line ") != std::string::npos,
               streamed.error().text);
    return 0;
  }
  FUZZ_CHECK(streamed->nodes == whole->nodes, "nodes differ for " << shown(text));
  FUZZ_CHECK(streamed->links == whole->links, "links differ for " << shown(text));
  // Building while reading (links waiting for the node list when they come
  // first) gives the graph built from the whole document's records.
  at = 0;
  const auto built = read_indexed_graph(source, buffer);
  FUZZ_CHECK(built.has_value(), "the building read refuses " << shown(text));
  const IndexedGraph& a = *built;
  const IndexedGraph b = index_graph(*whole);
  FUZZ_CHECK(a == b, "built graphs differ for " << shown(text));
  check_against_records(a, *whole, text);
  for (uint32_t n = 0; n < a.nodes.size(); ++n) {
    const auto list = a.adjacency(n);
    FUZZ_CHECK(std::is_sorted(list.begin(), list.end()), "adjacency out of order for " << shown(text));
  }
  return 0;
}
