// The ready-made MCP server entry that hands Graphify's MCP server for one
// project to the agent, and the path form in which saved entries are
// compared with it.
//
//   GraphifyMcpPreset preset = TRY(graphify::get_graphify_mcp_preset(args.project_path));
//   // the front end passes it to ensure_mcp_server
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::graphify {

inline constexpr std::string_view kServerName = "tarvo-graphify";
inline constexpr int kServerTimeout = 30000;

struct GraphifyMcpPreset {
  std::vector<std::string> args;
  std::string command;
  std::string cwd;
  std::string env;
  std::string name;
  std::string project_path;
  std::string scope;
  int32_t timeout = 0;
  std::string transport;
};
// The nine keys in sorted order.
inline constexpr auto kGraphifyMcpPreset = record<GraphifyMcpPreset>(
    "GraphifyMcpPreset", field("args", &GraphifyMcpPreset::args), field("command", &GraphifyMcpPreset::command),
    field("cwd", &GraphifyMcpPreset::cwd), field("env", &GraphifyMcpPreset::env),
    field("name", &GraphifyMcpPreset::name), field("projectPath", &GraphifyMcpPreset::project_path),
    field("scope", &GraphifyMcpPreset::scope), field("timeout", &GraphifyMcpPreset::timeout),
    field("transport", &GraphifyMcpPreset::transport));

// Only for a project whose graph is ready and verified. Names "uv" as its
// command when no uv is found.
Result<GraphifyMcpPreset> get_graphify_mcp_preset(std::string_view project_path);

// The six arguments of the server for a canonical project folder.
std::vector<std::string> server_args(const std::filesystem::path& folder);

// An absolute path text canonicalised where possible, with "\" for "/";
// nothing for a relative text.
std::optional<std::string> comparable_path(std::string_view path);

}  // namespace tarvo::graphify
