// Whether an MCP server entry is the Graphify server that the code graph
// index sets up for a project folder. The MCP listing asks it about the
// entry named `tarvo-graphify` of a project's files.
//
//   bool managed = graphify::is_managed_graphify_mcp_config(project, entry);
#pragma once

#include <filesystem>

#include "support/json.h"

namespace tarvo::graphify {

// The entry holds no key beyond type, command, args, cwd, env, timeout and
// enabled, and each is what the preset for this folder saves (numbers by
// kind: 30000.0 is not 30000). Never fails: a folder that cannot be
// resolved, or no uv, answers false.
bool is_managed_graphify_mcp_config(const std::filesystem::path& project_folder, const Json& entry);

}  // namespace tarvo::graphify
