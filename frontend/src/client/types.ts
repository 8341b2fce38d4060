// The records that the native commands and events carry, as the pages use
// them. Field names are the wire's; a rename on either side breaks the build.

export interface HostCapabilities {
  host: string;
  contractVersion: number;
  appVersion: string;
  platform: string;
}

export interface SessionRecord {
  id: string;
  projectId: string;
  title: string;
  vundSessionId: string | null;
  vundSessionFile: string | null;
  vundOrigin: string;
  forkedFromId: string | null;
  createdAt: number;
  updatedAt: number;
  lastOpenedAt: number;
  messageCount: number;
  archivedAt: number | null;
  spaceId: string | null;
  spaceOverride: boolean;
}

export interface ProjectRecord {
  id: string;
  name: string;
  folderPath: string;
  folderAvailable: boolean;
  createdAt: number;
  updatedAt: number;
  lastOpenedAt: number;
  archivedAt: number | null;
  spaceId: string | null;
  sessions: SessionRecord[];
}

export interface ClientSpace {
  id: string;
  name: string;
  createdAt: number;
}

export interface CatalogSnapshot {
  projects: ProjectRecord[];
  spaces: ClientSpace[];
  projectCount: number;
  sessionCount: number;
}

export type CatalogScope = "all" | "projects" | "sessions";
export type DateRange = "all" | "today" | "7d" | "30d";

export interface ListCatalogRequest {
  query?: string | null;
  scope?: CatalogScope | null;
  sort?: string | null;
  projectSort?: string | null;
  sessionSort?: string | null;
  includeArchived?: boolean | null;
  dateRange?: DateRange | null;
  dateField?: string | null;
}

export interface TurnCheckpoint {
  id: string;
  sessionId: string | null;
  label: string;
  createdAt: number;
  commit: string;
  tree: string;
  skippedLargeFiles: string[];
}

export interface CheckpointFileChange {
  path: string;
  status: "added" | "deleted" | "modified";
}

export interface CheckpointDiff {
  checkpoint: TurnCheckpoint;
  files: CheckpointFileChange[];
}

export interface CheckpointFile {
  path: string;
  exists: boolean;
  binary: boolean;
  text: string | null;
  tooLarge: boolean;
}

export interface CheckpointRestore {
  checkpointId: string;
  restored: string[];
  removed: string[];
  // Paths left as they were, each with the reason; absent when none.
  skipped?: { path: string; reason: string }[];
}

export const CAPABILITIES = ["read", "edit", "shell", "network", "mcp", "delegate", "other"] as const;
export type Capability = (typeof CAPABILITIES)[number];
export type DefaultDecision = "allow" | "ask" | "deny";
export type RuleDecision = "allow" | "deny";
export const PRESETS = ["livre", "leitura", "equilibrado", "personalizado"] as const;
export type Preset = (typeof PRESETS)[number];

export interface PolicyRule {
  capability: Capability;
  createdAt: number;
  decision: RuleDecision;
  match: string;
}

export interface PolicyRole {
  mcp: "all" | "none" | string[];
}

export interface PermissionPolicy {
  defaults: Record<Capability, DefaultDecision>;
  preset: Preset;
  roles: Record<string, PolicyRole>;
  rules: PolicyRule[];
  version: number;
}

export interface VundProbe {
  available: boolean;
  binary: string | null;
  version: string | null;
  currentDir: string;
  error: string | null;
}

export type VundStatusKind = "starting" | "ready" | "exited" | "error" | "superseded";

export interface VundStatus {
  status: VundStatusKind;
  message: string | null;
  cwd: string | null;
  rtkVersion: string | null;
  runtimeGeneration: number;
}

// One line of the agent, relayed as it printed it (objects get the
// generation added).
export type VundFrame = { runtimeGeneration?: number; type?: unknown; [key: string]: unknown };

export interface VundStderr {
  line: string;
  runtimeGeneration: number;
}

export interface StartSessionRequest {
  cwd: string;
  binary?: string | null;
  resumeSessionFile?: string | null;
  forkSessionFile?: string | null;
  forkEntryId?: string | null;
  requestId?: string | null;
}

export interface DroppedPromptFile {
  name: string;
  mimeType: string;
  data: string;
  size: number;
}

export interface VundModel {
  provider?: string;
  id?: string;
  name?: string;
  contextWindow?: number;
}

export interface DropEventPayload {
  paths: string[];
  position: { x: number; y: number };
}

// A message as the conversation stores it (the agent's own message shape).
export interface StoredMessage {
  role: string;
  content?: unknown;
  timestamp?: number;
  [key: string]: unknown;
}
