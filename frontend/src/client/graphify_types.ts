// Code graph index (Graphify): the graph file's summary, a project's set-up
// status, the set-up's progress events and the MCP server preset.
// commands.test.ts checks them against the native declarations.

export interface GraphSnapshot {
  ready: boolean;
  updatedAt: number | null;
  bytes: number | null;
  nodes: number | null;
  edges: number | null;
  error: string | null;
}

export interface GraphifyStatus {
  projectPath: string;
  uvPath: string | null;
  uvAvailable: boolean;
  uvVersion: string | null;
  package: string;
  version: string | null;
  indexVerified: boolean;
  graphPath: string;
  graph: GraphSnapshot;
  setupInProgress: boolean;
}

export type GraphifyStage = "runtime" | "index" | "complete" | "error";

export interface GraphifyProgress {
  at: number;
  message: string;
  requestId: string;
  stage: GraphifyStage;
  status: "running" | "completed" | "failed";
}

export interface GraphifyMcpPreset {
  args: string[];
  command: string;
  cwd: string;
  env: string;
  name: string;
  projectPath: string;
  scope: "project";
  timeout: number;
  transport: "stdio";
}
