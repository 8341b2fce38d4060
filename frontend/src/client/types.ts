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

// Project files. `relative_path` and `content_base64` are the wire's own
// snake_case keys.
export type FileKind = "directory" | "markdown" | "pdf" | "image" | "archive" | "text" | "unknown";

export interface ProjectFileEntry {
  name: string;
  relative_path: string;
  kind: FileKind;
  size: number | null;
  extension: string | null;
}

export interface ProjectFileListing {
  path: string;
  entries: ProjectFileEntry[];
  truncated: boolean;
}

export interface ProjectFileData {
  name: string;
  relative_path: string;
  kind: Exclude<FileKind, "directory">;
  language: string | null;
  size: number;
  text: string | null;
  content_base64: string | null;
}

export interface GitContext {
  repoRoot: string;
  branch: string;
  detached: boolean;
  isWorktree: boolean;
  changedFiles: number | null;
}

export type GitReading = "added" | "copied" | "deleted" | "renamed" | "conflict" | "modified" | "untracked";

export interface GitStatusEntry {
  path: string;
  index: GitReading | null;
  worktree: GitReading | null;
  from?: string;
}

export interface GitStatus {
  root: string | null;
  isRepository: boolean;
  branch: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  files: GitStatusEntry[];
}

export interface GitLogEntry {
  sha: string | null;
  shortSha: string | null;
  author: string | null;
  date: string | null;
  subject: string | null;
}

export interface GitShow {
  path: string;
  exists: boolean;
  binary: boolean;
  text: string | null;
  tooLarge?: boolean;
}

export interface GitBranches {
  current: string | null;
  branches: string[];
}

export type GitActionName = "init" | "status" | "stage" | "unstage" | "discard" | "commit" | "switch" | "branches" | "log" | "show";

export interface GitActionRequest {
  projectPath: string;
  action: GitActionName;
  paths?: string[] | null;
  message?: string | null;
  branch?: string | null;
  create?: boolean;
  ref?: string | null;
  path?: string | null;
  limit?: number | null;
}

export interface OpenedTerminal {
  id: string;
  mode: "pty";
  shell: string;
  cols: number;
  rows: number;
}

export type TerminalEvent = { id: string; data: string } | { id: string; exitCode: number };

export interface TerminalRequest {
  id?: string | null;
  cwd?: string | null;
  cols?: number | null;
  rows?: number | null;
  data?: string | null;
}

export interface CheckerRun {
  id: string;
  exitCode: number | null;
  timedOut: boolean;
  problems: number;
  error?: string;
}

export interface ProjectDiagnostic {
  file: string;
  line: number;
  column: number;
  severity: "error" | "warning";
  code: string | null;
  message: string;
  source: "tsc" | "cargo";
}

export interface DiagnosticsReport {
  checkers: CheckerRun[];
  diagnostics: ProjectDiagnostic[];
  truncated: boolean;
  durationMs: number;
}

export interface TemplateArg {
  name: string;
  label: string;
  type: "text" | "number" | "choice";
  required: boolean;
  options?: string[];
  default?: string;
}

export interface PromptTemplate {
  name: string;
  description: string;
  template: string;
  args: TemplateArg[];
  model?: string;
  thinking?: string;
}

export interface ProjectCommandsDocument {
  commands: PromptTemplate[];
  exists: boolean;
  version: number;
}

export interface DirectTool {
  id: string;
  name: string;
  kind: "cli";
  available: boolean;
}

export interface VundHistoryPage {
  data: string;
  nextCursor: string | null;
  sessionId: string;
}

export type MemoryBackend = "off" | "local" | "mnemozevo" | "hindsight" | "vadarezorori";

export interface VundMemorySettings {
  backend: MemoryBackend;
  hindsightApiUrl: string;
}

export interface HindsightReadiness {
  ok: boolean;
  status: number;
  url: string;
}

export type HistoryPurpose = "summary" | "suggestions";

export interface HistorySummaryRequest {
  cwd: string;
  binary?: string | null;
  model: string;
  prompt: string;
  purpose?: HistoryPurpose;
}
