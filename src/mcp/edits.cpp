#include "mcp/edits.h"

#include <filesystem>

#include "mcp/edit_cycle.h"
#include "mcp/scope.h"
#include "support/json_equal.h"
#include "support/text.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

namespace {

std::string backquoted(std::string_view name) { return std::string("`").append(name).append("`"); }

std::string name_taken(std::string_view name) {
  return "já existe um MCP chamado " + backquoted(name) + " neste escopo";
}

std::string graphify_conflict(std::string_view name) {
  return "já existe um MCP chamado " + backquoted(name) +
         " com outra configuração; revise-o no gerenciador antes de conectar o Graphify";
}

std::string not_found(std::string_view name) { return "MCP " + backquoted(name) + " não encontrado neste escopo"; }

McpConfigPath mutation_result(const stdfs::path& path) { return {text::lossy_utf8(path.string())}; }

Json& servers_of(Json& document) { return document["mcpServers"]; }

// Checks, path and entry of a save request, all before the document is locked.
struct PreparedSave {
  std::string name;  // trimmed
  ConfigTarget target;
  Json entry;
};

Result<PreparedSave> prepare_save(const SaveMcpServerRequest& request) {
  TRYV(check_mcp_name(request.name));
  PreparedSave out;
  out.name = text::trim(request.name);
  out.target = TRY(config_target(request.binary, request.scope, request.project_path));
  out.entry = TRY(server_value(request.server));
  return out;
}

}  // namespace

Result<McpConfigPath> save_mcp_server_blocking(SaveMcpServerRequest request) {
  const PreparedSave save = TRY(prepare_save(request));
  TRYV(with_locked_config(save.target, [&](Json& document) -> Status {
    Json& servers = servers_of(document);
    if (servers.contains(save.name)) return fail(name_taken(save.name));
    servers[save.name] = save.entry;
    return {};
  }));
  return mutation_result(save.target.path);
}

Result<McpEnsureResult> ensure_mcp_server_blocking(SaveMcpServerRequest request) {
  const PreparedSave save = TRY(prepare_save(request));
  bool created = false;
  TRYV(with_locked_config(save.target, [&](Json& document) -> Status {
    Json& servers = servers_of(document);
    if (auto existing = servers.find(save.name); existing != servers.end()) {
      if (json::same_value(*existing, save.entry)) return {};
      return fail(graphify_conflict(save.name));
    }
    servers[save.name] = save.entry;
    created = true;
    return {};
  }));
  return McpEnsureResult{mutation_result(save.target.path).config_path, created};
}

Result<McpConfigPath> set_mcp_server_enabled_blocking(McpServerActionRequest request) {
  TRYV(check_mcp_name(request.name));
  if (!request.enabled) return fail(kNoNewState);
  const ConfigTarget target = TRY(config_target(request.binary, request.scope, request.project_path));
  TRYV(with_locked_config(target, [&](Json& document) -> Status {
    Json& servers = servers_of(document);
    auto entry = servers.find(request.name);
    if (entry == servers.end()) return fail(not_found(request.name));
    if (!entry->is_object()) return fail(kEntryNotObject);
    (*entry)["enabled"] = *request.enabled;
    return {};
  }));
  return mutation_result(target.path);
}

Result<McpConfigPath> remove_mcp_server_blocking(McpServerActionRequest request) {
  TRYV(check_mcp_name(request.name));
  const ConfigTarget target = TRY(config_target(request.binary, request.scope, request.project_path));
  TRYV(with_locked_config(target, [&](Json& document) -> Status {
    if (servers_of(document).erase(request.name) == 0) return fail(not_found(request.name));
    return {};
  }));
  return mutation_result(target.path);
}

}  // namespace tarvo::mcp
