// Sessions from other agents: the import's counts and the inventory.
// commands.test.ts checks them against the native declarations.

export interface ImportResult {
  imported: number;
  matched: number;
  skipped: number;
  malformed: number;
  // Files whose session another file still holds: left out.
  duplicates: number;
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
