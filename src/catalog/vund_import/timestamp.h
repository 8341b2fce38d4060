// Reading of the agent's JSON time values.
//
// The agent writes times as Unix seconds or milliseconds (integers or
// floats) or as RFC 3339 texts; every reader of its files and the catalog's
// message saves turn them into Unix milliseconds the same way:
//
//   if (auto ms = parse_vund_timestamp(message["timestamp"]); ms && *ms > 0) ...
#pragma once

#include <cstdint>
#include <optional>

#include "support/json.h"

namespace tarvo::catalog::vund_import {

// Unix milliseconds of a JSON time value, or nothing. Numbers whose
// magnitude is below 10^11 are seconds, larger ones milliseconds; texts are
// RFC 3339 date-times with an offset. Other JSON types give nothing.
std::optional<int64_t> parse_vund_timestamp(const Json& value);

}  // namespace tarvo::catalog::vund_import
