// The MCP commands: list_mcp_servers, save_mcp_server, ensure_mcp_server,
// set_mcp_server_enabled, remove_mcp_server, preview_external_mcp_import and
// import_external_mcp_servers, each one serial job under CONFIG_OPERATIONS.
#pragma once

#include <span>

#include "registry/command.h"

namespace tarvo::mcp {

std::span<const Command> commands();

}  // namespace tarvo::mcp
