// Whether an MCP server entry carries credentials: the one rule behind the
// list's "credenciais" badge, the import preview's, and the writer's
// closing of a document that holds any to the user alone.
//
//   if (mcp::entry_holds_credentials(entry)) ...  // never answers the values
#pragma once

#include "support/json.h"

namespace tarvo::mcp {

// Environment values, header fields (also as other agents spell them:
// "http_headers", "bearer_token_env_var"), a login or OAuth setting that
// holds anything (not null, false, or an empty object, list or text), or
// a user name or password written in the address.
bool entry_holds_credentials(const Json& entry);

}  // namespace tarvo::mcp
