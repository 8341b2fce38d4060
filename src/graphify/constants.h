// The names and texts that the Graphify status, set-up and MCP preset share.
#pragma once

#include <string_view>

namespace tarvo::graphify {

inline constexpr std::string_view kOutputFolder = "graphify-out";
inline constexpr std::string_view kGraphFile = "graph.json";
inline constexpr std::string_view kIntegrationRecord = "tarvo-integration.json";
inline constexpr std::string_view kPackage = "graphifyy[mcp]";
// Equals kPackage, "==" and kDefaultVersion, but is written out, so a version change must edit
// both. server_args passes it after --from, so entries saved with another version stop counting as
// managed.
inline constexpr std::string_view kPinnedPackage = "graphifyy[mcp]==0.9.87";
inline constexpr std::string_view kDefaultVersion = "0.9.87";
inline constexpr std::string_view kManagedBy = "tarvo";
inline constexpr std::string_view kPolicyVersion = "1";
// The preset joins name and value with "=", while the managed check expects them as the only
// member of env; changing either disowns saved entries.
inline constexpr std::string_view kNoRefreshVariable = "GRAPHIFY_NO_AUTO_REFRESH";
inline constexpr std::string_view kNoRefreshValue = "1";

inline constexpr std::string_view kNoProject = "Selecione um projeto para preparar o Graphify.";
inline constexpr std::string_view kProjectMissing = "A pasta do projeto não existe ou não está acessível.";
inline constexpr std::string_view kProjectNotFolder = "O caminho selecionado não é uma pasta de projeto.";

}  // namespace tarvo::graphify
