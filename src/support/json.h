// JSON values and the readers and writers every module shares.
//
// `Json` keeps keys in insertion order, so records are built in the order
// their wire format fixes. Writers:
//   dump_compact  - no spaces, keys as inserted
//   dump_pretty   - two-space indent, keys as inserted (documents we write)
//   dump_sorted   - compact, object keys sorted byte-wise at every depth
//   dump_sorted_pretty - two-space indent, keys sorted byte-wise
// Integers and floats stay distinct: 1.0 is written back as 1.0.
//
// parse_json is the lenient everyday reader (duplicate keys: last wins).
// parse_json_strict detects duplicate keys, and both report errors with line
// and column ("expected value at line 1 column 5").
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tarvo {

using Json = nlohmann::ordered_json;

namespace json {

Result<Json> parse_json(std::string_view text);

struct StrictOptions {
  bool reject_duplicate_keys = true;
};
Result<Json> parse_json_strict(std::string_view text, StrictOptions options = {});

// Every JSON number of `text` in document order with its original spelling
// (e.g. "1.50", "1e3"), for callers that must keep a number's text.
Result<std::vector<std::string>> number_texts(std::string_view text);

std::string dump_compact(const Json& value);
std::string dump_pretty(const Json& value);
std::string dump_sorted(const Json& value);
std::string dump_sorted_pretty(const Json& value);

// A finite float spelled as the writers spell it ("1.0", "0.25", "1e20").
std::string format_float(double value);

// A copy of `value` whose objects have their keys sorted byte-wise.
Json sorted(const Json& value);

// How a decoder names a value it did not expect, worded like the reference
// reader: `string "x"`, `integer `5``, `floating point `1.5``,
// `boolean `true``, `null`, `map`, `sequence`.
std::string describe_unexpected(const Json& value);

// An optional value as JSON: the value, or null when absent.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace json
}  // namespace tarvo
