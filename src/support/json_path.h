// Reading a document as typed records: where each value sits, so that a
// record can refuse its own keys twice while skipping unknown ones, and a
// fault found after parsing can still name its line and column.
//
//   auto doc = TRY(json::parse_json_by_path(text, [](const JsonPath& at, std::string_view key) {
//     return at.empty() && key == "reports";          // a known key of the top record
//   }));
//   fail("missing field `provider`" + json::position_after(text, {"reports", "0"}));
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::json {

// The keys and array indices (as decimal text) leading to a value from the
// top of its document.
using JsonPath = std::vector<std::string>;

// parse_json_strict, deciding per object: a repeated `key` in the object at
// `path` is refused ("duplicate field") when `refuse` answers true, and
// otherwise the last one wins.
Result<Json> parse_json_by_path(std::string_view text,
                                const std::function<bool(const JsonPath& path, std::string_view key)>& refuse);

// " at line L column C" for the end of the value at `path` in `text` (where
// a typed reader names a value that misses a field or has the wrong type);
// empty when `text` does not parse or has no such value.
std::string position_after(std::string_view text, const JsonPath& path);

}  // namespace tarvo::json
