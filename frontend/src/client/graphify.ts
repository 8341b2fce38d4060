// The code graph index: a project's Graphify status, its set-up (progress
// comes as events keyed by the request id the page chose) and cancellation,
// and the preset of Graphify's MCP server for the agent.
import type { GraphifyCommands, GraphifyEvents } from "./commands";
import { commandsOf, eventsOf } from "./typed";

const call = commandsOf<GraphifyCommands>();

export const graphifyApi = {
  status: (projectPath: string) => call("get_graphify_status", { projectPath }),
  setup: (projectPath: string, requestId: string) => call("setup_graphify_project", { projectPath, requestId }),
  cancelSetup: (requestId: string) => call("cancel_graphify_setup", { requestId }),
  mcpPreset: (projectPath: string) => call("get_graphify_mcp_preset", { projectPath }),
};

export const graphifyEvents = { on: eventsOf<GraphifyEvents>() };
