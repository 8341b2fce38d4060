// The four edits of a scope's managed MCP document: add a server (save),
// add it unless the same entry is already there (ensure, used to connect the
// code graph's Graphify server), switch it on or off, remove it. Each runs
// the name rule, finds the document, builds the entry before the lock
// folder is taken, then changes the document through with_locked_config.
//
//   McpConfigPath r = TRY(mcp::save_mcp_server_blocking(request));   // {"configPath": "…"}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/server_entry.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp {

inline constexpr std::string_view kNoNewState = "informe o novo estado do MCP";
inline constexpr std::string_view kEntryNotObject = "a configuração do MCP não é um objeto";

struct SaveMcpServerRequest {
  std::optional<std::string> binary;
  std::string scope;
  std::optional<std::string> project_path;
  std::string name;
  ServerFields server;
};

struct McpServerActionRequest {
  std::optional<std::string> binary;
  std::string scope;
  std::optional<std::string> project_path;
  std::string name;  // looked up exactly as given
  std::optional<bool> enabled;
};

// The document an edit changed.
struct McpConfigPath {
  std::string config_path;
};
inline constexpr auto kMcpConfigPath =
    record<McpConfigPath>("McpConfigPath", field("configPath", &McpConfigPath::config_path));

struct McpEnsureResult {
  std::string config_path;
  bool created = false;
};
inline constexpr auto kMcpEnsureResult =
    record<McpEnsureResult>("McpEnsureResult", field("configPath", &McpEnsureResult::config_path),
                            field("created", &McpEnsureResult::created));

// An existing name is never replaced.
Result<McpConfigPath> save_mcp_server_blocking(SaveMcpServerRequest request);
// An entry of that name that differs is refused.
Result<McpEnsureResult> ensure_mcp_server_blocking(SaveMcpServerRequest request);
// Writes the entry's `enabled`, never `disabledServers`.
Result<McpConfigPath> set_mcp_server_enabled_blocking(McpServerActionRequest request);
Result<McpConfigPath> remove_mcp_server_blocking(McpServerActionRequest request);

}  // namespace tarvo::mcp
