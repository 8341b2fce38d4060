// Where the managed MCP document of each scope lies: `mcp.json` in the
// agent's user configuration folder for "user", `.vund/mcp.json` in the
// canonical project folder for "project". These two are the only MCP files
// Tarvo writes.
//
//   auto path = TRY(mcp::target_config_path(binary, "project", project_path));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::mcp {

inline constexpr std::string_view kInvalidScope = "escopo de configuração MCP inválido";
inline constexpr std::string_view kNoProject = "selecione um projeto para cadastrar um MCP local";
inline constexpr std::string_view kProjectUnresolved = "não foi possível validar a pasta do projeto: ";
inline constexpr std::string_view kProjectNotFolder = "a pasta do projeto selecionada não existe";
inline constexpr std::string_view kVundOutsideProject = "a pasta .vund do projeto aponta para fora do projeto";
inline constexpr std::string_view kDocumentOutsideProject =
    "o arquivo .vund/mcp.json do projeto aponta para fora do projeto";
inline constexpr std::string_view kDocumentName = "mcp.json";

// True when `entry` exists (a link included) and does not resolve to a path
// strictly inside the canonical folder `root`: a link that dangles or leads
// out of the project. Such an entry is refused with kVundOutsideProject
// before anything is read or created through it; the skills manager applies
// the same rule to its `.vund/skills`.
bool leaves_project(const std::filesystem::path& entry, const std::filesystem::path& root);

// None for an absent or blank path; else the trimmed path made canonical,
// which must be a folder.
Result<std::optional<std::filesystem::path>> project_root(const std::optional<std::string>& project_path);

// A managed document and, for the project scope, the canonical project
// folder: every act on a project's document (its lock, the read,
// the write) goes through folders opened beneath that root one name at a
// time without following a link, so a `.vund` swapped for a link while an
// edit runs cannot lead it outside.
struct ConfigTarget {
  std::filesystem::path path;
  std::optional<std::filesystem::path> project{};
};

// The managed document of `scope` ("user" or "project", exactly). For the
// project scope an existing `.vund` (a link included) must resolve to a
// folder inside the project, and a `.vund/mcp.json` link must not lead
// outside it, so that a cloned repository's links can neither send our
// writes elsewhere nor copy another document (with its tokens) into the
// repository; this is checked before anything is created.
Result<ConfigTarget> config_target(const std::optional<std::string>& binary, std::string_view scope,
                                   const std::optional<std::string>& project_path);
// config_target's path alone.
Result<std::filesystem::path> target_config_path(const std::optional<std::string>& binary, std::string_view scope,
                                                 const std::optional<std::string>& project_path);

}  // namespace tarvo::mcp
