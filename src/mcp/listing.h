// The MCP listing: every server entry of the agent's six MCP files (two in
// its user folder, four in the project), one row per entry, with the file it
// comes from, whether Tarvo manages that file, whether it is enabled, what
// it runs or where it connects and whether it carries credentials (never
// their values). A file that cannot be read becomes a warning; nothing is
// written and no lock folder is taken.
//
//   Json snapshot = TRY(mcp::list_mcp_servers_blocking({binary, project}));
//   // {"servers":[{"name":…,"scope":"user",…}],"warnings":[…],"userConfigPath":"…/mcp.json"}
#pragma once

#include <optional>
#include <string>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp {

struct ListMcpServersRequest {
  std::optional<std::string> binary;
  std::optional<std::string> project_path;
};

Result<Json> list_mcp_servers_blocking(const ListMcpServersRequest& request);

// The file-name part of the entry's textual `command`, or none.
std::optional<std::string> executable_label(const Json& entry);

// Host and port of the entry's textual `url` as the URL reader reads them
// (user name and password dropped, the scheme's default port too), or none
// for a URL the reader refuses.
std::optional<std::string> endpoint_host(const Json& entry);

}  // namespace tarvo::mcp
