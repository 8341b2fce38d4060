// The window's manager of what the agent is given to work with: sessions
// from elsewhere, memory, MCP servers, skills, pipeline programs,
// installation and updates.
import { signal } from "@preact/signals";
import { binaryArg } from "../client/typed";
import { findSession, selectedSessionId } from "./app";
import { agentBinary } from "./layout";

export type ManagerTab = "sessions" | "memory" | "mcp" | "skills" | "pipelines" | "providers" | "routing" | "integrations" | "graphify" | "agent";

export const managerOpen = signal(false);
export const managerTab = signal<ManagerTab>("sessions");

// The project folder of the manager's project-scoped lists ("" for none;
// null follows the open session's project).
export const managerProject = signal<string | null>(null);

// The manager opens on the open chat's project, whatever was picked the
// last time it was open.
export function openManager(tab?: ManagerTab): void {
  if (tab) managerTab.value = tab;
  if (!managerOpen.value) managerProject.value = null;
  managerOpen.value = true;
}

export function projectPath(): string | null {
  if (managerProject.value !== null) return managerProject.value === "" ? null : managerProject.value;
  return findSession(selectedSessionId.value)?.project.folderPath ?? null;
}

// The agent binary that the manager's commands pass on.
export function binary(): string | null {
  return binaryArg(agentBinary.value);
}
