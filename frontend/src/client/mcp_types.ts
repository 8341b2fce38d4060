// MCP servers: the configured servers, saving one and importing from other tools.
// commands.test.ts checks them against the native declarations.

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
