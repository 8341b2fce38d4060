// The ready-made MCP server entry that hands Graphify's MCP server for one
// project to the agent, and the path form in which saved entries are
// compared with it.
//
//   Json preset = TRY(graphify::get_graphify_mcp_preset(args.project_path));
//   // the front end passes it to ensure_mcp_server
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::graphify {

inline constexpr std::string_view kServerName = "tarvo-graphify";
inline constexpr int kServerTimeout = 30000;

// Only for a project whose graph is ready and verified; the nine keys in
// sorted order. Names "uv" as its command when no uv is found.
Result<Json> get_graphify_mcp_preset(std::string_view project_path);

// The six arguments of the server for a canonical project folder.
Json server_args(const std::filesystem::path& folder);

// An absolute path text canonicalised where possible, with "\" for "/";
// nothing for a relative text.
std::optional<std::string> comparable_path(std::string_view path);

}  // namespace tarvo::graphify
