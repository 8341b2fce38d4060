// Sessions from elsewhere: importing the agent's session files into the
// catalog and the read-only inventory of every source's sessions.
import { commandsOf } from "./typed";

export interface ImportResult {
  imported: number;
  matched: number;
  skipped: number;
  malformed: number;
}

export interface InventoryRoots {
  vund?: string | null;
  claude?: string | null;
  codex?: string | null;
  antigravity?: string | null;
  antigravityState?: string | null;
}

export interface InventorySession {
  agent: string;
  id: string;
  file: string | null;
}

export interface InventoryProject {
  path: string;
  available: boolean;
  worktree: boolean;
  sessions: InventorySession[];
}

export interface InventoryGroup {
  remote: string | null;
  projects: InventoryProject[];
}

export interface SourceStatus {
  agent: string;
  roots: string[];
  missingRoots: number;
  found: number;
  skipped: number;
  note: string;
  snapshotNote: string | null;
  unassociated: InventorySession[];
}

export interface ProjectInventory {
  groups: InventoryGroup[];
  sources: SourceStatus[];
}

export interface InventoryCommands {
  import_vund_sessions: [{ projectId: string; extraRoots?: string[] | null }, ImportResult];
  sync_all_vund_sessions: [{ extraRoots?: string[] | null }, ImportResult];
  get_project_inventory: [{ roots?: InventoryRoots | null }, ProjectInventory];
}

const call = commandsOf<InventoryCommands>();

export const inventoryApi = {
  importSessions: (projectId: string, extraRoots: string[] = []) => call("import_vund_sessions", { projectId, extraRoots }),
  syncAllSessions: (extraRoots: string[] = []) => call("sync_all_vund_sessions", { extraRoots }),
  projectInventory: (roots: InventoryRoots | null) => call("get_project_inventory", { roots }),
};
