// Reading graphify-out/graph.json as a stream of JSON events into the raw
// records the graph is built from. The text is never held whole: bytes come
// through a fixed buffer (1 MiB for files) and only the values the graph
// keeps are copied out.
//
//   auto raw = read_graph(source);          // RawGraph, or why it was refused
//   if (!raw && raw.error().fault == ReadFault::reader) ...
//   read_records(source, sink);             // each record handed over as read
//
// Records are objects or arrays listing their values in key order; a
// listed key given twice, or a record of the wrong kind, makes the file
// unrecognised. Values past the listed keys of an array record are ignored,
// as unlisted keys of an object record are.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace tarvo::code_graph {

inline constexpr size_t kReadBuffer = 1024 * 1024;
// Deeper nesting is refused before the reader's own stack grows with it.
inline constexpr size_t kMaxNesting = 128;

struct RawNode {
  std::optional<std::string> id;  // nothing: the node is dropped
  std::optional<std::string> label;
  int64_t community = -1;
  std::optional<std::string> community_name;
  std::optional<std::string> file_type;
  std::optional<std::string> source_file;
  std::optional<std::string> source_location;
  bool operator==(const RawNode&) const = default;
};

struct RawLink {
  std::optional<std::string> source;  // id texts; nothing: the link is dropped
  std::optional<std::string> target;
  std::optional<std::string> relation;  // nothing: "related"
  std::optional<std::string> confidence;
  bool operator==(const RawLink&) const = default;
};

// The document after its rules: the node list and the link list in use
// ("links" when present and not null, else "edges").
struct RawGraph {
  std::vector<RawNode> nodes;
  std::vector<RawLink> links;
};

enum class ReadFault {
  reader,        // read error, syntax, premature end, trailing content, nesting
  unrecognised,  // a value of the wrong kind, a listed key twice, no node or link list
};
struct ReadError {
  ReadFault fault;
  std::string text;  // the reader's own text (line and column); empty when unrecognised
  int err = 0;       // the errno of a failed read of the source, else 0
};

// Fills `buffer` with at most `size` bytes: the count, 0 at the end, or -1
// with errno set.
using ByteSource = std::function<ssize_t(char* buffer, size_t size)>;

// `source`'s bytes, at most `limit` of them: where it has more to give, the
// read fails with EFBIG (a file that grew past its checked size while it is
// read is refused, not read on without bound).
ByteSource at_most(ByteSource source, uint64_t limit);

// Receives each record as soon as it has been read, so that a caller can
// build from it without holding the records (it may move from them).
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void list_opened(int /*list: 0 nodes, 1 links, 2 edges*/) {}
  virtual void node(RawNode& node) = 0;
  virtual void nodes_done() {}
  virtual void link(int list, RawLink& link) = 0;
  // True once the receiver wants no more: reading stops at the next record.
  virtual bool stopped() const { return false; }
};

// Which lists the document gave as lists (null counts as absent).
struct ListsGiven {
  bool nodes = false, links = false, edges = false;
};

// Reads the whole document into `sink`. Fails when it is refused, also when
// it gives no node list or neither link list.
std::expected<ListsGiven, ReadError> read_records(const ByteSource& source, RecordSink& sink,
                                                  size_t buffer_size = kReadBuffer);

// The records themselves, with the "links"/"edges" rule applied.
std::expected<RawGraph, ReadError> read_graph(const ByteSource& source, size_t buffer_size = kReadBuffer);

// A node id or link end as text: a string unchanged; an integer literal in
// the unsigned or signed 64-bit range as its digits; any other number as the
// shortest text that reads back as the same double, a whole value keeping
// ".0"; nothing for any other value.
std::optional<std::string> id_text(const Json& value);
std::string id_text_of(double value);

// A "community" number: integers in the signed 64-bit range unchanged;
// other numbers only when whole and of magnitude below 9e15; else -1.
int64_t community_of(const Json& value);
int64_t community_of(double value);

}  // namespace tarvo::code_graph
