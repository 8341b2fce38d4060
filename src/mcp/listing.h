// The MCP listing: every server entry of the agent's six MCP files (two in
// its user folder, four in the project), one row per entry, with the file it
// comes from, whether Tarvo manages that file, whether it is enabled, what
// it runs or where it connects and whether it carries credentials (never
// their values). A file that cannot be read becomes a warning; nothing is
// written and no lock is taken.
//
//   McpConfigSnapshot snapshot = TRY(mcp::list_mcp_servers_blocking({binary, project}));
//   // {"servers":[{"name":…,"scope":"user",…}],"warnings":[…],"userConfigPath":"…/mcp.json"}
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp {

struct ListMcpServersRequest {
  std::optional<std::string> binary;
  std::optional<std::string> project_path;
};

struct McpServerSummary {
  std::string name;
  std::string scope;
  std::string source_key;
  std::string source_label;
  std::string transport;
  bool enabled = true;
  bool manageable = false;
  std::optional<std::string> executable;
  std::optional<std::string> endpoint_host;
  bool has_credentials = false;
  bool managed_graphify_config = false;
};
inline constexpr auto kMcpServerSummary = record<McpServerSummary>(
    "McpServerSummary", field("name", &McpServerSummary::name), field("scope", &McpServerSummary::scope),
    field("sourceKey", &McpServerSummary::source_key), field("sourceLabel", &McpServerSummary::source_label),
    field("transport", &McpServerSummary::transport), field("enabled", &McpServerSummary::enabled),
    field("manageable", &McpServerSummary::manageable), field("executable", &McpServerSummary::executable),
    field("endpointHost", &McpServerSummary::endpoint_host),
    field("hasCredentials", &McpServerSummary::has_credentials),
    field("managedGraphifyConfig", &McpServerSummary::managed_graphify_config));

struct McpConfigSnapshot {
  std::vector<McpServerSummary> servers;
  std::vector<std::string> warnings;
  std::string user_config_path;
};
inline constexpr auto kMcpConfigSnapshot = record<McpConfigSnapshot>(
    "McpConfigSnapshot", field("servers", &McpConfigSnapshot::servers, kMcpServerSummary),
    field("warnings", &McpConfigSnapshot::warnings), field("userConfigPath", &McpConfigSnapshot::user_config_path));

Result<McpConfigSnapshot> list_mcp_servers_blocking(const ListMcpServersRequest& request);

// The file-name part of the entry's textual `command`, or none.
std::optional<std::string> executable_label(const Json& entry);

// Host and port of the entry's textual `url` as the URL reader reads them
// (user name and password dropped, the scheme's default port too), or none
// for a URL the reader refuses.
std::optional<std::string> endpoint_host(const Json& entry);

}  // namespace tarvo::mcp
