// Bringing MCP servers over from another coding agent's file (JSON with
// `mcpServers`, TOML with `mcp_servers`) into a scope's managed document.
// The preview converts every server and tells which ones fit and which
// names the target already has, reading the target without its lock folder;
// the import adds the selected servers all together or none of them,
// skipping names the target already holds.
//
//   Json preview = TRY(mcp::preview_external_mcp_import_blocking(request));
//   Json result = TRY(mcp::import_external_mcp_servers_blocking(with_names));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp {

inline constexpr std::string_view kNoNamesSelected = "selecione ao menos um servidor compatível";

struct ExternalMcpPreviewRequest {
  std::string source_path;  // as typed: expanded, then made canonical
  std::optional<std::string> binary;
  std::string scope;
  std::optional<std::string> project_path;
};

struct ExternalMcpImportRequest {
  ExternalMcpPreviewRequest source;
  std::vector<std::string> names;  // in the order they are imported
};

// {"sourcePath", "targetPath", "candidates": [{"name", "transport",
// "hasCredentials", "compatible", "warning", "alreadyExists"}]}, candidates
// in name order.
Result<Json> preview_external_mcp_import_blocking(ExternalMcpPreviewRequest request);

// {"imported", "skipped", "configPath"}
Result<Json> import_external_mcp_servers_blocking(ExternalMcpImportRequest request);

}  // namespace tarvo::mcp
