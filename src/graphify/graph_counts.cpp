// Counting a graph document's lists in one SAX pass, so a status of a large
// graph does not build the whole tree in memory. Whatever the pass cannot
// settle exactly as the shared reader would (a syntax error, a depth near
// its limit, a number out of range) is answered by the shared reader itself.
#include <cmath>

#include "graphify/snapshot.h"

namespace tarvo::graphify {

namespace {

struct Member {
  bool present = false;
  bool is_array = false;
  uint64_t count = 0;
};

// Below the shared reader's nesting limit, where both agree for certain.
constexpr int kSafeDepth = 100;

class Counter : public nlohmann::json_sax<nlohmann::json> {
 public:
  Member nodes, links, edges;
  bool top_is_object = false;
  bool unsure = false;

  bool null() override { return value(false); }
  bool boolean(bool) override { return value(false); }
  bool number_integer(number_integer_t) override { return value(false); }
  bool number_unsigned(number_unsigned_t) override { return value(false); }
  bool number_float(number_float_t v, const string_t&) override {
    if (!std::isfinite(v)) return refuse();
    return value(false);
  }
  bool string(string_t&) override { return value(false); }
  bool binary(binary_t&) override { return refuse(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) top_is_object = true;
    return open(false);
  }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return refuse(); }

 private:
  int depth_ = 0;
  std::string key_;
  Member* open_list_ = nullptr;

  bool refuse() {
    unsure = true;
    return false;
  }
  Member* member_for_key() {
    if (key_ == "nodes") return &nodes;
    if (key_ == "links") return &links;
    if (key_ == "edges") return &edges;
    return nullptr;
  }
  // A value begins at the current depth; a later member of the same name
  // replaces an earlier one, as the shared reader keeps the last.
  bool value(bool array) {
    if (depth_ == 1 && top_is_object) {
      Member* member = member_for_key();
      if (member) *member = Member{true, array, 0};
      open_list_ = array ? member : nullptr;
    } else if (depth_ == 2 && open_list_) {
      ++open_list_->count;
    }
    return true;
  }
  bool open(bool array) {
    value(array);
    if (++depth_ >= kSafeDepth) return refuse();
    return true;
  }
  bool close() {
    if (--depth_ == 1) open_list_ = nullptr;
    return true;
  }
};

std::optional<uint64_t> list_length(const Json& document, const char* name) {
  const auto it = document.find(name);
  if (it == document.end() || !it->is_array()) return std::nullopt;
  return it->size();
}

Result<GraphCounts> count_with_reader(std::string_view text) {
  const Json document = TRY(json::parse_json(text));
  GraphCounts counts;
  if (!document.is_object()) return counts;
  counts.nodes = list_length(document, "nodes");
  counts.edges = list_length(document, document.contains("links") ? "links" : "edges");
  return counts;
}

std::optional<uint64_t> length_of(const Member& member) {
  if (!member.present || !member.is_array) return std::nullopt;
  return member.count;
}

}  // namespace

Result<GraphCounts> count_graph(std::string_view text) {
  // The SAX reader skips a byte-order mark that the shared reader refuses,
  // and takes a NUL byte for the end of the text.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return count_with_reader(text);
  Counter counter;
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &counter,
                                                nlohmann::json::input_format_t::json, true);
  if (!parsed || counter.unsure) return count_with_reader(text);
  GraphCounts counts;
  if (!counter.top_is_object) return counts;
  counts.nodes = length_of(counter.nodes);
  counts.edges = length_of(counter.links.present ? counter.links : counter.edges);
  return counts;
}

}  // namespace tarvo::graphify
