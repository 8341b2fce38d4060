// The agent's MCP servers: listing per scope, edits of the two managed
// documents, and the import from another agent's JSON or TOML file.
import { commandsOf } from "./typed";

export type McpScope = "user" | "project";
export type McpTransport = "stdio" | "http" | "sse";

export interface McpServerSummary {
  name: string;
  scope: McpScope;
  sourceKey: string;
  sourceLabel: string;
  transport: string;
  enabled: boolean;
  manageable: boolean;
  executable: string | null;
  endpointHost: string | null;
  hasCredentials: boolean;
  managedGraphifyConfig: boolean;
}

export interface McpConfigSnapshot {
  servers: McpServerSummary[];
  warnings: string[];
  userConfigPath: string;
}

export interface SaveMcpServerRequest {
  binary: string | null;
  scope: McpScope;
  projectPath: string | null;
  name: string;
  transport: McpTransport;
  command: string | null;
  args: string[] | null;
  cwd: string | null;
  env: string | null;
  url: string | null;
  headers: string | null;
  timeout: number | null;
}

export interface McpServerActionRequest {
  binary: string | null;
  scope: McpScope;
  projectPath: string | null;
  name: string;
  enabled?: boolean | null;
}

export interface ExternalMcpPreviewRequest {
  sourcePath: string;
  binary: string | null;
  scope: McpScope;
  projectPath: string | null;
}

export interface ExternalMcpCandidate {
  name: string;
  transport: string;
  hasCredentials: boolean;
  compatible: boolean;
  warning: string | null;
  alreadyExists: boolean;
}

export interface ExternalMcpPreview {
  sourcePath: string;
  targetPath: string;
  candidates: ExternalMcpCandidate[];
}

export interface ExternalMcpImportResult {
  imported: string[];
  skipped: string[];
  configPath: string;
}

export interface McpCommands {
  list_mcp_servers: [{ request: { binary: string | null; projectPath: string | null } }, McpConfigSnapshot];
  save_mcp_server: [{ request: SaveMcpServerRequest }, { configPath: string }];
  ensure_mcp_server: [{ request: SaveMcpServerRequest }, { configPath: string; created: boolean }];
  set_mcp_server_enabled: [{ request: McpServerActionRequest }, { configPath: string }];
  remove_mcp_server: [{ request: McpServerActionRequest }, { configPath: string }];
  preview_external_mcp_import: [{ request: ExternalMcpPreviewRequest }, ExternalMcpPreview];
  import_external_mcp_servers: [{ request: ExternalMcpPreviewRequest & { names: string[] } }, ExternalMcpImportResult];
}

const call = commandsOf<McpCommands>();

export const mcpApi = {
  list: (binary: string | null, projectPath: string | null) => call("list_mcp_servers", { request: { binary, projectPath } }),
  save: (request: SaveMcpServerRequest) => call("save_mcp_server", { request }),
  setEnabled: (request: McpServerActionRequest, enabled: boolean) =>
    call("set_mcp_server_enabled", { request: { ...request, enabled } }),
  remove: (request: McpServerActionRequest) => call("remove_mcp_server", { request }),
  previewImport: (request: ExternalMcpPreviewRequest) => call("preview_external_mcp_import", { request }),
  importServers: (request: ExternalMcpPreviewRequest, names: string[]) =>
    call("import_external_mcp_servers", { request: { ...request, names } }),
};
