// The agent's model catalog: `vund models --json` for the front end, and the
// rewriting of a running agent's "get_available_models" answer into frames
// of about 32 KiB holding only the five model fields the front end shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::vund {

inline constexpr size_t kCatalogFrameBudget = 32768;
inline constexpr std::string_view kModelsJoinFailure = "não foi possível listar modelos em segundo plano: ";

// Runs the agent's `models --json` and answers its output unchanged once it
// is known to be a JSON document with a "models" array; an output past
// 64 MB, or no end within 120 seconds, ends the agent (with whatever it
// started) and the listing.
Result<std::string> list_vund_models_blocking(const std::optional<std::string>& binary);

// One agent line in, the values to relay out: the line itself, or a
// successful catalog response split into compact frames.
std::vector<Json> chunk_model_catalog_response(Json value);

// One catalog frame: the response with "data" = rest + "models" = chunk, and
// with (index, count) the chunk members, else none.
Json model_catalog_frame(const Json& response, const Json& rest, const Json& chunk,
                         std::optional<std::pair<size_t, size_t>> position);

// "provider", "id", "name", "contextWindow", "cost" of a model object; any
// other value unchanged.
Json compact_model(const Json& model);

}  // namespace tarvo::vund
