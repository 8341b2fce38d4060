// The agent's MCP servers: listing per scope, edits of the two managed
// documents, and the import from another agent's JSON or TOML file.
import type { McpCommands } from "./commands";
import type { ExternalMcpPreviewRequest, McpServerActionRequest, SaveMcpServerRequest } from "./mcp_types";
import { commandsOf } from "./typed";

const call = commandsOf<McpCommands>();

export const mcpApi = {
  list: (binary: string | null, projectPath: string | null) => call("list_mcp_servers", { request: { binary, projectPath } }),
  save: (request: SaveMcpServerRequest) => call("save_mcp_server", { request }),
  ensure: (request: SaveMcpServerRequest) => call("ensure_mcp_server", { request }),
  setEnabled: (request: McpServerActionRequest, enabled: boolean) =>
    call("set_mcp_server_enabled", { request: { ...request, enabled } }),
  remove: (request: McpServerActionRequest) => call("remove_mcp_server", { request }),
  previewImport: (request: ExternalMcpPreviewRequest) => call("preview_external_mcp_import", { request }),
  importServers: (request: ExternalMcpPreviewRequest, names: string[]) =>
    call("import_external_mcp_servers", { request: { ...request, names } }),
};
