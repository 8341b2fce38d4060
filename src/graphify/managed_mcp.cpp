#include "graphify/managed_mcp.h"

namespace tarvo::graphify {

// The code graph index does not build its Graphify preset yet, so no entry
// can be the managed one.
bool is_managed_graphify_mcp_config(const std::filesystem::path&, const Json&) { return false; }

}  // namespace tarvo::graphify
