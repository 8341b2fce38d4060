// The window's manager of what the agent is given to work with: sessions
// from elsewhere, memory, MCP servers, skills, pipeline programs,
// installation and updates.
import { signal, type Signal } from "@preact/signals";
import { binaryArg } from "../client/typed";
import { findSession, load, selectedSessionId, type LoadSignals } from "./app";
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

// The project each list was last asked for, and that read's number.
const listedFor = new WeakMap<Signal<unknown>, string | null>();
const lastRead = new WeakMap<Signal<unknown>, number>();
let reads = 0;

// Reads a list of the project `folder` into `on` as `load` does, for the
// project picked: a list of another project goes as soon as this one's is
// asked for (its rows' actions would go to this one), and an answer that
// comes once another project is picked, or after a newer read of the list
// was asked for (each change of a row lists it again), is dropped.
export async function loadOfProject<T>(folder: string | null, work: () => Promise<T>, on: LoadSignals<T> & { into: Signal<T | null> }): Promise<T | undefined> {
  if (listedFor.has(on.into) && listedFor.get(on.into) !== folder) {
    on.into.value = null;
    on.error.value = null;
  }
  listedFor.set(on.into, folder);
  const read = ++reads;
  lastRead.set(on.into, read);
  const into = signal<T | null>(null);
  const error = signal<string | null>(null);
  const answer = await load(work, { into, error, busy: on.busy });
  if (projectPath() !== folder || lastRead.get(on.into) !== read) return undefined;
  if (answer !== undefined) on.into.value = into.value;
  on.error.value = error.value;
  return answer;
}
