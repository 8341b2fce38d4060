#include "code_graph/reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "support/os_error.h"
#include "support/result.h"
#include "support/text.h"

namespace tarvo::code_graph {

namespace {

using SaxJson = nlohmann::json;

// What the lexer says of any other byte after the value.
constexpr std::string_view kAfterValue = "syntax error while parsing value - invalid literal; expected end of input";

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The bytes of a source handed out one at a time through a fixed buffer,
// with what is needed to name a position and the first bytes of the stream.
//
// A long run of white space outside strings is handed out as its first
// byte only: the lexer keeps the text of what it skips, which must not grow
// with a file padded by megabytes of spaces. Between two tokens there is
// one run, so shorter runs are handed out whole. The runs are found once
// per buffer, looking only at the stretches between strings that are long
// enough to hold one, so that handing out a byte stays a compare and a load.
class Chunks {
 public:
  Chunks(const ByteSource& source, size_t size) : source_(source), buffer_(std::max<size_t>(size, 1)) {}

  // The next byte, or EOF.
  std::char_traits<char>::int_type next() {
    if (cur_ == stop_) [[unlikely]] {
      if (!advance()) return std::char_traits<char>::eof();
    }
    return std::char_traits<char>::to_int_type(*cur_++);
  }

  int read_error() const { return read_error_; }
  bool starts_with_bom() const { return first_ == "\xEF\xBB\xBF"; }
  // True once a byte past the last was asked for. The lexer also takes a
  // NUL byte for the end of its input, so a document it accepts without
  // this holds a NUL after its value.
  bool ended() const { return done_; }

  // " at line L, column C" of the last byte handed out.
  std::string position() const {
    const size_t pos = static_cast<size_t>(cur_ - buffer_.data());
    size_t line = lines_;
    size_t line_start = line_start_;
    for (size_t k = 0; k < pos && k < len_; ++k) {
      if (buffer_[k] == '\n') {
        ++line;
        line_start = base_ + k + 1;
      }
    }
    const size_t offset = base_ + std::min(pos, len_);
    return " at line " + std::to_string(line) + ", column " + std::to_string(offset - line_start);
  }

 private:
  // Runs shorter than this are handed out whole.
  static constexpr size_t kLongRun = 64;

  // Past the end of the buffer or at a run to skip: moves on, false at the end.
  bool advance() {
    while (cur_ == stop_) {
      if (cur_ == buffer_.data() + len_) {
        if (!refill()) return false;
      } else {
        cur_ = buffer_.data() + skips_[next_skip_++].second;
        set_stop();
      }
    }
    return true;
  }

  void set_stop() {
    stop_ = buffer_.data() + (next_skip_ < skips_.size() ? skips_[next_skip_].first : len_);
  }

  bool refill() {
    if (done_) return false;
    const char* data = buffer_.data();
    for (const char* at = data; (at = static_cast<const char*>(std::memchr(at, '\n', data + len_ - at)));) {
      ++lines_;
      line_start_ = base_ + static_cast<size_t>(++at - data);
    }
    base_ += len_;
    len_ = 0;
    cur_ = stop_ = buffer_.data();
    ssize_t got;
    do {
      got = source_(buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      if (got < 0) read_error_ = errno;
      done_ = true;
      return false;
    }
    len_ = static_cast<size_t>(got);
    if (first_.size() < 3) first_.append(buffer_.data(), std::min(len_, 3 - first_.size()));
    find_runs();
    return true;
  }

  // The ranges of the buffer to skip: every byte of a long white-space run
  // outside strings but its first. A run going on from the buffer before
  // hands out its first byte here again, which the lexer skips as well.
  void find_runs() {
    skips_.clear();
    const char* data = buffer_.data();
    size_t k = 0;
    while (k < len_) {
      if (in_string_) {
        k = string_end(k);
        continue;
      }
      // Mostly a few bytes between two strings: a plain loop beats a call.
      size_t until = k;
      while (until < len_ && data[until] != '"') ++until;
      if (until - k >= kLongRun) add_runs(k, until);
      in_string_ = until < len_;
      k = until + 1;
    }
    next_skip_ = 0;
    set_stop();
  }

  // The long runs in [from, to), which holds no string.
  void add_runs(size_t from, size_t to) {
    const char* data = buffer_.data();
    for (size_t k = from; k < to;) {
      if (!is_json_space(data[k])) {
        ++k;
        continue;
      }
      size_t end = k + 1;
      while (end < to && is_json_space(data[end])) ++end;
      if (end - k >= kLongRun) skips_.emplace_back(k + 1, end);
      k = end;
    }
  }

  // Past the quote that closes the string going on at `from`, or the end of
  // the buffer with `escaped_` telling whether its last byte escapes the
  // next one. A quote is escaped when an odd run of backslashes, counted
  // from where escaping starts afresh, stands before it.
  size_t string_end(size_t from) {
    const char* data = buffer_.data();
    size_t start = from;  // where `escaped_` holds
    for (;;) {
      const void* found = std::memchr(data + start, '"', len_ - start);
      const size_t quote = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : len_;
      size_t run = quote;
      while (run > start && data[run - 1] == '\\') --run;
      const bool escaped = ((quote - run) % 2 == 1) != (run == start && escaped_);
      if (quote == len_) {
        escaped_ = escaped;
        return len_;
      }
      escaped_ = false;
      if (!escaped) {
        in_string_ = false;
        return quote + 1;
      }
      start = quote + 1;
    }
  }

  const ByteSource& source_;
  std::vector<char> buffer_;
  // The next byte to hand out, and where handing out must stop to refill
  // or skip a run.
  const char* cur_ = buffer_.data();
  const char* stop_ = cur_;
  size_t len_ = 0, base_ = 0;
  size_t lines_ = 1, line_start_ = 0;
  bool done_ = false;
  bool in_string_ = false, escaped_ = false;
  std::vector<std::pair<size_t, size_t>> skips_;
  size_t next_skip_ = 0;
  int read_error_ = 0;
  std::string first_;
};

// What the reader's lexer reads from: one byte per call, the end as EOF.
struct ChunkInput {
  using char_type = char;
  Chunks* chunks;
  std::char_traits<char>::int_type get_character() { return chunks->next(); }
};

// One JSON scalar as the SAX events give it. Strings are copied, never
// moved out: the lexer's buffer keeps its capacity, and a short text stays
// inside its std::string instead of holding the lexer's larger block.
struct Scalar {
  enum Kind : uint8_t { null, boolean, unsigned_int, signed_int, floating, string } kind;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
  std::string* s = nullptr;
};

// An id field set from its value, in place.
void set_id(std::optional<std::string>& into, const Scalar& v) {
  switch (v.kind) {
    case Scalar::string: into.emplace(*v.s); break;
    case Scalar::unsigned_int: into = std::to_string(v.u); break;
    case Scalar::signed_int: into = std::to_string(v.i); break;
    case Scalar::floating: into = id_text_of(v.d); break;
    default: into.reset(); break;
  }
}

// A text field set from its value, in place: a blank text is absent.
void set_text(std::optional<std::string>& into, const Scalar& v) {
  if (v.kind != Scalar::string || text::is_blank(*v.s)) {
    into.reset();
  } else {
    into.emplace(*v.s);
  }
}

int64_t community_of_scalar(const Scalar& v) {
  switch (v.kind) {
    case Scalar::unsigned_int:
      return v.u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(v.u) : -1;
    case Scalar::signed_int: return v.i;
    case Scalar::floating: return community_of(v.d);
    default: return -1;
  }
}

constexpr int kNodeFields = 7;  // id, label, community, community_name, file_type, source_file, source_location
constexpr int kLinkFields = 4;  // source, target, relation, confidence
constexpr int kGraphFields = 3;  // nodes, links, edges

// The listed keys by their length first: a key is then one compare, asked
// for every key of every record.
int node_field(std::string_view key) {
  switch (key.size()) {
    case 2: return key == "id" ? 0 : -1;
    case 5: return key == "label" ? 1 : -1;
    case 9: return key == "community" ? 2 : key == "file_type" ? 4 : -1;
    case 14: return key == "community_name" ? 3 : -1;
    case 11: return key == "source_file" ? 5 : -1;
    case 15: return key == "source_location" ? 6 : -1;
    default: return -1;
  }
}
int link_field(std::string_view key) {
  switch (key.size()) {
    case 6: return key == "source" ? 0 : key == "target" ? 1 : -1;
    case 8: return key == "relation" ? 2 : -1;
    case 10: return key == "confidence" ? 3 : -1;
    default: return -1;
  }
}
int graph_field(std::string_view key) {
  if (key.size() != 5) return -1;
  return key == "nodes" ? 0 : key == "links" ? 1 : key == "edges" ? 2 : -1;
}

enum class Kind : uint8_t { graph, list, node, link, skip };

struct Frame {
  Kind kind;
  bool positional = false;
  int list = 0;          // list frames: 0 nodes, 1 links, 2 edges
  int field = -1;        // object records: the field of the next value
  size_t element = 0;    // array records: the position of the next value
  unsigned seen = 0;     // object records: the listed keys given so far
};

// Turns the event stream into RawNode and RawLink records, refusing the
// document at the first value of the wrong kind.
class GraphHandler {
 public:
  GraphHandler(Chunks& chunks, RecordSink& sink) : chunks_(chunks), sink_(sink) {}

  bool null() { return scalar({Scalar::null}); }
  bool boolean(bool) { return scalar({Scalar::boolean}); }
  bool number_integer(SaxJson::number_integer_t v) {
    // A positive integer arrives as unsigned, so a signed zero is "-0":
    // a float, as a whole-document reader takes it.
    if (v == 0) return scalar({Scalar::floating, 0, 0, -0.0});
    return scalar({Scalar::signed_int, 0, v});
  }
  bool number_unsigned(SaxJson::number_unsigned_t v) { return scalar({Scalar::unsigned_int, v}); }
  bool number_float(SaxJson::number_float_t v, const std::string&) { return scalar({Scalar::floating, 0, 0, v}); }
  bool string(std::string& v) { return scalar({Scalar::string, 0, 0, 0, &v}); }
  bool binary(SaxJson::binary_t&) { return scalar({Scalar::null}); }
  bool start_object(size_t) { return start(false); }
  bool start_array(size_t) { return start(true); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool key(std::string& k);
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The lexer's own position counts the bytes it was handed, not the
    // file's, and its "last read" echoes file content: both give way to the
    // position in the file.
    std::string text = e.what();
    if (text.starts_with("[json.exception.")) text.erase(0, text.find("] ") + 2);
    if (text.starts_with("parse error at line ")) text.erase(0, text.find(": ") + 2);
    if (const size_t echo = text.find("; last read:"); echo != std::string::npos) {
      const size_t expected = text.find("; expected", echo + 1);
      text.erase(echo, expected == std::string::npos ? std::string::npos : expected - echo);
    }
    return refuse(ReadFault::reader, std::move(text) + chunks_.position());
  }

  std::optional<ReadError> error;
  ListsGiven given;

 private:
  bool refuse(ReadFault fault, std::string text = {}) {
    if (!error) error = ReadError{fault, std::move(text)};
    return false;
  }
  bool unrecognised() { return refuse(ReadFault::unrecognised); }
  // The field the next value of the top record fills (-1: none), moving an
  // array record to its next position.
  int next_field(Frame& f, int count) {
    if (!f.positional) return std::exchange(f.field, -1);
    const size_t at = f.element++;
    return at < static_cast<size_t>(count) ? static_cast<int>(at) : -1;
  }
  bool scalar(const Scalar& v);
  bool start(bool array);
  bool end();
  void set_node(int field, const Scalar& v);
  void set_link(int field, const Scalar& v);

  Chunks& chunks_;
  RecordSink& sink_;
  std::vector<Frame> stack_;
  size_t depth_ = 0;
  RawNode node_;
  RawLink link_;
};

bool GraphHandler::key(std::string& k) {
  Frame& f = stack_.back();
  int field = -1;
  switch (f.kind) {
    case Kind::graph: field = graph_field(k); break;
    case Kind::node: field = node_field(k); break;
    case Kind::link: field = link_field(k); break;
    default: return true;
  }
  if (field >= 0) {
    if (f.seen & (1u << field)) return unrecognised();
    f.seen |= 1u << field;
  }
  f.field = field;
  return true;
}

void GraphHandler::set_node(int field, const Scalar& v) {
  switch (field) {
    case 0: set_id(node_.id, v); break;
    case 1: set_text(node_.label, v); break;
    case 2: node_.community = community_of_scalar(v); break;
    case 3: set_text(node_.community_name, v); break;
    case 4: set_text(node_.file_type, v); break;
    case 5: set_text(node_.source_file, v); break;
    case 6: set_text(node_.source_location, v); break;
    default: break;
  }
}

void GraphHandler::set_link(int field, const Scalar& v) {
  switch (field) {
    case 0: set_id(link_.source, v); break;
    case 1: set_id(link_.target, v); break;
    case 2: set_text(link_.relation, v); break;
    case 3: set_text(link_.confidence, v); break;
    default: break;
  }
}

bool GraphHandler::scalar(const Scalar& v) {
  if (stack_.empty()) return unrecognised();  // the document is not a record
  Frame& f = stack_.back();
  switch (f.kind) {
    case Kind::graph: {
      const int field = next_field(f, kGraphFields);
      if (field < 0) return true;
      // null counts as absent; any other scalar is not a list.
      return v.kind == Scalar::null || unrecognised();
    }
    case Kind::list: return unrecognised();  // a node or link that is not a record
    case Kind::node: set_node(next_field(f, kNodeFields), v); return true;
    case Kind::link: set_link(next_field(f, kLinkFields), v); return true;
    case Kind::skip: return true;
  }
  return true;
}

bool GraphHandler::start(bool array) {
  if (++depth_ > kMaxNesting) {
    return refuse(ReadFault::reader, "recursion limit exceeded" + chunks_.position());
  }
  if (stack_.empty()) {
    stack_.push_back({Kind::graph, array});
    return true;
  }
  Frame& f = stack_.back();
  switch (f.kind) {
    case Kind::graph: {
      const int field = next_field(f, kGraphFields);
      if (field < 0) break;
      if (!array) return unrecognised();
      (field == 0 ? given.nodes : field == 1 ? given.links : given.edges) = true;
      sink_.list_opened(field);
      stack_.push_back({Kind::list, false, field});
      return true;
    }
    case Kind::list:
      // Reset field by field, without building a whole empty record.
      if (f.list == 0) {
        for (auto* text : {&node_.id, &node_.label, &node_.community_name, &node_.file_type, &node_.source_file,
                           &node_.source_location}) {
          text->reset();
        }
        node_.community = -1;
        stack_.push_back({Kind::node, array});
      } else {
        for (auto* text : {&link_.source, &link_.target, &link_.relation, &link_.confidence}) text->reset();
        stack_.push_back({Kind::link, array});
      }
      return true;
    case Kind::node:
      // A value that is not a scalar: the field stays absent.
      set_node(next_field(f, kNodeFields), {Scalar::null});
      break;
    case Kind::link: set_link(next_field(f, kLinkFields), {Scalar::null}); break;
    case Kind::skip: break;
  }
  stack_.push_back({Kind::skip, array});
  return true;
}

bool GraphHandler::end() {
  --depth_;
  const Frame done = stack_.back();
  stack_.pop_back();
  if (done.kind == Kind::node) {
    sink_.node(node_);
  } else if (done.kind == Kind::link) {
    sink_.link(stack_.back().list, link_);
  } else if (done.kind == Kind::list && done.list == 0) {
    sink_.nodes_done();
  }
  return !sink_.stopped();
}

}  // namespace

std::expected<ListsGiven, ReadError> read_records(const ByteSource& source, RecordSink& sink, size_t buffer_size) {
  Chunks chunks(source, buffer_size);
  GraphHandler handler(chunks, sink);
  // The lexer is driven through its own input interface, not an iterator
  // pair: a byte then costs a compare and a load, as the bytes of a bare
  // stream do.
  nlohmann::detail::parser<SaxJson, ChunkInput> parser(ChunkInput{&chunks});
  const bool parsed = parser.sax_parse(&handler);
  if (const int err = chunks.read_error()) return std::unexpected(ReadError{ReadFault::reader, os_error(err), err});
  // The reader skips a byte-order mark; a JSON document has none.
  if (chunks.starts_with_bom()) {
    return std::unexpected(ReadError{ReadFault::reader, "expected value, found a byte-order mark at line 1, column 1"});
  }
  if (handler.error) return std::unexpected(std::move(*handler.error));
  if (!parsed) return std::unexpected(ReadError{ReadFault::reader, "syntax error" + chunks.position()});
  if (!chunks.ended()) {
    return std::unexpected(ReadError{ReadFault::reader, std::string(kAfterValue) + chunks.position()});
  }
  if (!handler.given.nodes || (!handler.given.links && !handler.given.edges)) {
    return std::unexpected(ReadError{ReadFault::unrecognised, {}});
  }
  return handler.given;
}

namespace {

class Collect final : public RecordSink {
 public:
  void node(RawNode& node) override { graph.nodes.push_back(std::move(node)); }
  void link(int list, RawLink& link) override { (list == 1 ? graph.links : edges).push_back(std::move(link)); }
  RawGraph graph;
  std::vector<RawLink> edges;
};

}  // namespace

ByteSource at_most(ByteSource source, uint64_t limit) {
  return [source = std::move(source), left = limit](char* buffer, size_t size) mutable -> ssize_t {
    if (left == 0) {
      char probe;
      const ssize_t got = source(&probe, 1);
      if (got <= 0) return got;
      errno = EFBIG;
      return -1;
    }
    const ssize_t got = source(buffer, static_cast<size_t>(std::min<uint64_t>(size, left)));
    if (got > 0) left -= static_cast<uint64_t>(got);
    return got;
  };
}

std::expected<RawGraph, ReadError> read_graph(const ByteSource& source, size_t buffer_size) {
  Collect collect;
  const ListsGiven given = TRY(read_records(source, collect, buffer_size));
  if (!given.links) collect.graph.links = std::move(collect.edges);
  return std::move(collect.graph);
}

std::string id_text_of(double value) { return json::format_float(value); }

std::optional<std::string> id_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_float()) return id_text_of(value.get<double>());
  return std::nullopt;
}

int64_t community_of(double value) {
  constexpr double kLimit = 9e15;
  if (!(std::fabs(value) < kLimit) || std::trunc(value) != value) return -1;
  return static_cast<int64_t>(value);
}

int64_t community_of(const Json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    return v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(v) : -1;
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) return community_of(value.get<double>());
  return -1;
}

}  // namespace tarvo::code_graph
