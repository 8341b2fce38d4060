// Bringing MCP servers over from another coding agent's file (JSON with
// `mcpServers`, TOML with `mcp_servers`) into a scope's managed document.
// The preview converts every server and tells which ones fit and which
// names the target already has, reading the target without its lock;
// the import adds the selected servers all together or none of them,
// skipping names the target already holds.
//
//   ExternalMcpPreview preview = TRY(mcp::preview_external_mcp_import_blocking(request));
//   ExternalMcpImportResult result = TRY(mcp::import_external_mcp_servers_blocking(with_names));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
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

struct ExternalMcpCandidate {
  std::string name;
  std::string transport;
  bool has_credentials = false;
  bool compatible = false;
  std::optional<std::string> warning;
  bool already_exists = false;
};
inline constexpr auto kExternalMcpCandidate = record<ExternalMcpCandidate>(
    "ExternalMcpCandidate", field("name", &ExternalMcpCandidate::name),
    field("transport", &ExternalMcpCandidate::transport),
    field("hasCredentials", &ExternalMcpCandidate::has_credentials),
    field("compatible", &ExternalMcpCandidate::compatible), field("warning", &ExternalMcpCandidate::warning),
    field("alreadyExists", &ExternalMcpCandidate::already_exists));

struct ExternalMcpPreview {
  std::string source_path;
  std::string target_path;
  std::vector<ExternalMcpCandidate> candidates;  // in name order
};
inline constexpr auto kExternalMcpPreview = record<ExternalMcpPreview>(
    "ExternalMcpPreview", field("sourcePath", &ExternalMcpPreview::source_path),
    field("targetPath", &ExternalMcpPreview::target_path),
    field("candidates", &ExternalMcpPreview::candidates, kExternalMcpCandidate));

struct ExternalMcpImportResult {
  std::vector<std::string> imported;
  std::vector<std::string> skipped;
  std::string config_path;
};
inline constexpr auto kExternalMcpImportResult = record<ExternalMcpImportResult>(
    "ExternalMcpImportResult", field("imported", &ExternalMcpImportResult::imported),
    field("skipped", &ExternalMcpImportResult::skipped), field("configPath", &ExternalMcpImportResult::config_path));

Result<ExternalMcpPreview> preview_external_mcp_import_blocking(ExternalMcpPreviewRequest request);

Result<ExternalMcpImportResult> import_external_mcp_servers_blocking(ExternalMcpImportRequest request);

}  // namespace tarvo::mcp
