// Another agent's MCP file: read whole (a regular file of at most 2 MiB),
// parsed as TOML when its extension is "toml" in any case and as JSON
// otherwise, and its table of servers found (`mcpServers` as Claude Code
// writes it, else `mcp_servers` as Codex writes it). Only reads.
//
//   Json doc = TRY(external_mcp_document(canonical_path));
//   Json servers = TRY(external_mcp_servers(doc));   // members sorted by name
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp::external_import {

inline constexpr uint64_t kMaxSourceBytes = 2 * 1024 * 1024;

inline constexpr std::string_view kSourceStatFailed = "não foi possível ler o arquivo escolhido: ";
inline constexpr std::string_view kSourceTooLarge = "escolha um arquivo MCP de até 2 MB";
inline constexpr std::string_view kSourceReadFailed = "não foi possível abrir o arquivo MCP: ";
inline constexpr std::string_view kSourceNotObject = "o arquivo precisa conter um objeto JSON ou TOML";
inline constexpr std::string_view kNoServerTable =
    "não encontrei `mcpServers` (Claude) ou `mcp_servers` (Codex) no arquivo escolhido";

// True when the file name's extension is "toml", ignoring ASCII case (".toml"
// alone has none).
bool has_toml_extension(const std::filesystem::path& path);

// The file's content as a JSON object. `path` is canonical, so the
// extension is that of a link's final target.
Result<Json> external_mcp_document(const std::filesystem::path& path);

// The document's server table, its members in ascending byte order of their
// names. A `mcpServers` that is not an object does not fall back to
// `mcp_servers`.
Result<Json> external_mcp_servers(const Json& document);

}  // namespace tarvo::mcp::external_import
