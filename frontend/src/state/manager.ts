// The window's manager of what the agent is given to work with: sessions
// from elsewhere, memory, MCP servers, skills, installation and updates.
import { signal } from "@preact/signals";

export type ManagerTab = "sessions" | "memory" | "mcp" | "skills" | "agent";

export const managerOpen = signal(false);
export const managerTab = signal<ManagerTab>("sessions");

export function openManager(tab?: ManagerTab): void {
  if (tab) managerTab.value = tab;
  managerOpen.value = true;
}
