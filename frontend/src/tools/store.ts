// The outside coding tools the side panel offers: which are installed, and
// opening one in an outside terminal (an error becomes a notice).
import { api } from "../client/api";
import type { DirectTool } from "../client/direct_tools_types";
import { attempt, notify } from "../state/app";
import { agentBinary } from "../state/layout";

export async function listTools(): Promise<DirectTool[]> {
  return (await attempt(() => api.directTools(agentBinary.value))) ?? [];
}

export async function openTool(tool: DirectTool, folder: string | null): Promise<void> {
  const opened = await attempt(() => api.openDirectTool(tool.id, folder, agentBinary.value).then(() => true));
  if (opened) notify("info", `${tool.name} aberto em um terminal externo.`);
}
