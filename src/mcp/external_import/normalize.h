// Converting one server entry of another agent's MCP file into the Vund
// agent's entry, or refusing it with the reason shown to the user. Pure:
// no files, no environment.
//
//   auto converted = normalize_external_mcp(entry);
//   if (converted) servers[name] = converted->entry;   // "stdio", "http" or "sse"
//   else candidate.warning = converted.error();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp::external_import {

inline constexpr std::string_view kEnvMapLabel = "Variáveis de ambiente";
inline constexpr std::string_view kHeaderMapLabel = "Cabeçalhos HTTP";

// The largest number of seconds whose milliseconds stay within 2^53 - 1.
inline constexpr uint64_t kMaxStartupTimeoutSec = 9007199254740;

struct NormalizedMcp {
  std::string transport;  // "stdio", "http" or "sse"
  Json entry;             // the agent's server entry
  bool has_credentials = false;
};

// An object of texts copied from `value` (null when the key is absent; a
// JSON null given is refused). Member names are neither checked nor changed.
Result<Json> string_map(const Json* value, std::string_view label);

Result<NormalizedMcp> normalize_external_mcp(const Json& entry);

}  // namespace tarvo::mcp::external_import
