// A compact JSON text written straight from data, for answers too large to
// build as a Json tree first.
//
// The text is byte for byte what the registry's writer makes of the same
// tree (nlohmann's compact dump, UTF-8 checked strictly): keys in the order
// written, strings escaped the same way, integers in decimal. The writer
// keeps track of nesting, so a finished text is always one complete JSON
// value; a misplaced call fails the text instead of writing a broken one.
//
//   json::TextWriter w;
//   w.begin_object().key("id").string(id).key("count").integer(n).end_object();
//   Result<std::string> text = std::move(w).finish();
//
// A string that is not valid UTF-8 fails the text with the tree writer's own
// message ("[json.exception.type_error.316] invalid UTF-8 byte at index 2: 0xFF"),
// naming the first such string in document order, as the tree writer would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tarvo::json {

class TextWriter {
 public:
  void reserve(size_t bytes) { out_.reserve(bytes); }

  TextWriter& begin_object();
  TextWriter& end_object();
  TextWriter& begin_array();
  TextWriter& end_array();
  // An object member's key; the member's value follows.
  TextWriter& key(std::string_view name);

  TextWriter& string(std::string_view text);
  TextWriter& integer(int64_t value);
  TextWriter& unsigned_integer(uint64_t value);
  TextWriter& boolean(bool value);
  TextWriter& null();
  // The value, or null when absent.
  TextWriter& opt_string(const std::optional<std::string>& text);
  TextWriter& opt_integer(const std::optional<int64_t>& value);

  // The text of the one complete value written; the first failure instead.
  Result<std::string> finish() &&;

 private:
  enum class Frame : uint8_t { object, array };

  // Writes the separator a new value needs; false once the text has failed
  // or when a value is not allowed here.
  bool before_value();
  void misuse(std::string_view what);
  void write_string(std::string_view text);

  std::string out_;
  std::vector<Frame> frames_;
  bool first_in_frame_ = true;
  bool key_written_ = false;  // inside an object: a key waits for its value
  bool done_ = false;         // the top-level value is complete
  std::optional<std::string> error_;
};

}  // namespace tarvo::json
