// The server entry Tarvo builds from a save request, with the checks on its
// fields, and the MCP name rule shared by the edits and the external import.
//
//   TRYV(mcp::check_mcp_name(request.name));
//   Json entry = TRY(mcp::server_value(request.server));
//   // {"type":"stdio","command":"npx","args":["-y","x"],"env":{"TOKEN":"…"}}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp {

inline constexpr std::string_view kNameRule =
    "use um nome de MCP com 1–100 caracteres: letras, números, ponto, dois-pontos, hífen ou sublinhado";
inline constexpr std::string_view kNoCommand = "informe o comando do servidor stdio";
inline constexpr std::string_view kBadUrl = "a URL MCP precisa começar com http:// ou https://";
inline constexpr std::string_view kBadTransport = "transporte MCP inválido";
inline constexpr std::string_view kEnvLabel = "Variáveis de ambiente";
inline constexpr std::string_view kHeadersLabel = "Cabeçalhos";

// The trimmed name must be 1 to 100 ASCII letters, digits, ".", ":", "-" or
// "_". Callers keep using the name as given.
Status check_mcp_name(std::string_view name);

enum class NameKind { environment, header };

// KEY=value lines (blank lines skipped, a CR before the LF dropped) into an
// object of texts; errors name `label` and the 1-based line.
Result<Json> text_map(const std::optional<std::string>& text, std::string_view label, NameKind kind);

// The server fields of a save request.
struct ServerFields {
  std::string transport{};  // "stdio", "http" or "sse", exactly
  std::optional<std::string> command{};
  std::optional<std::vector<std::string>> args{};
  std::optional<std::string> cwd{};
  std::optional<std::string> env{};
  std::optional<std::string> url{};
  std::optional<std::string> headers{};
  std::optional<uint64_t> timeout{};
};

// The entry for `fields`; fields of the other transport are ignored.
Result<Json> server_value(const ServerFields& fields);

}  // namespace tarvo::mcp
