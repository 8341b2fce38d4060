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

// A listing asked with the version of an earlier one: no snapshot when
// nothing it shows can have moved since; a null version lists again always.
export type VersionedCatalog = (CatalogSnapshot | { unchanged: true }) & { version: string | null };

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
  // Only these projects (the ones a change touched).
  projectIds?: string[] | null;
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
  // Present (true) only when the stored file could not be read or parsed:
  // the policy then reads as "ask" for everything until it is saved again.
  damaged?: boolean;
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

// ---- Skills ----------------------------------------------------------------

export type SkillScope = "user" | "project";

export interface SkillPackDetails {
  id: string;
  name: string;
  version: string;
  description: string;
  sourceRevision: string | null;
  dependencies: string[];
  executables: string[];
  capabilities: string[];
  lockSha256: string;
}

export interface VundSkillEntry {
  name: string;
  description: string;
  folderName: string;
  scope: SkillScope;
  path: string;
  enabled: boolean;
  imported: boolean;
  importSource: string | null;
  sha256: string | null;
  licenseFiles: string[];
  pack: SkillPackDetails | null;
  rollbackAvailable: boolean;
  rollbackVersion: string | null;
}

export interface ExternalSkillEntry {
  name: string;
  description: string;
  folderName: string;
  scope: SkillScope;
  path: string;
  origin: string;
}

export type SkillUpdateStatus =
  | "new"
  | "current"
  | "update-available"
  | "local-changes"
  | "different-pack"
  | "legacy"
  | "unmanaged"
  | "unverified";

export interface SkillChangeSummary {
  addedCount: number;
  changedCount: number;
  removedCount: number;
  files: string[];
}

export interface SkillImportCandidate {
  name: string;
  description: string;
  folderName: string;
  compatible: boolean;
  alreadyInstalled: boolean;
  updateStatus: SkillUpdateStatus;
  installedVersion: string | null;
  expectedInstalledSha256: string | null;
  warning: string | null;
  sha256: string | null;
  changeSummary: SkillChangeSummary | null;
  licenseFiles: string[];
  sourceLicenseFiles: string[];
}

export interface SkillImportPreview {
  sourcePath: string;
  targetPath: string;
  pack: SkillPackDetails | null;
  candidates: SkillImportCandidate[];
}

export interface SkillTarget {
  binary: string | null;
  scope: SkillScope;
  projectPath: string | null;
}

export interface ImportSkillsRequest extends SkillTarget {
  sourcePath: string;
  folderNames: string[];
  expectedSha256: Record<string, string>;
  expectedPackLockSha256: string | null;
  expectedInstalledSha256: Record<string, string>;
}

export interface ImportSkillsResult {
  imported: string[];
  updated: string[];
  skipped: string[];
  targetPath: string;
}

export interface RollbackVundSkillResult {
  folderName: string;
  version: string | null;
}

export interface InstallBuiltinDevelopmentSkillResult {
  packName: string;
  skillFolder: string;
  scope: SkillScope;
  skillPath: string;
  installed: boolean;
  alreadyInstalled: boolean;
  requiresNewSession: boolean;
}

export interface PreparedBuiltinSkillPack {
  sourcePath: string;
  packName: string;
}

// ---- MCP servers -----------------------------------------------------------

export type McpScope = "user" | "project";
export type McpTransport = "stdio" | "http" | "sse";

export interface McpServerSummary {
  name: string;
  scope: McpScope;
  sourceKey: string;
  sourceLabel: string;
  transport: string;
  enabled: boolean;
  manageable: boolean;
  executable: string | null;
  endpointHost: string | null;
  hasCredentials: boolean;
  managedGraphifyConfig: boolean;
}

export interface McpConfigSnapshot {
  servers: McpServerSummary[];
  warnings: string[];
  userConfigPath: string;
}

export interface SaveMcpServerRequest {
  binary: string | null;
  scope: McpScope;
  projectPath: string | null;
  name: string;
  transport: McpTransport;
  command: string | null;
  args: string[] | null;
  cwd: string | null;
  env: string | null;
  url: string | null;
  headers: string | null;
  timeout: number | null;
}

export interface McpServerActionRequest {
  binary: string | null;
  scope: McpScope;
  projectPath: string | null;
  name: string;
  enabled?: boolean | null;
}

export interface ExternalMcpPreviewRequest {
  sourcePath: string;
  binary: string | null;
  scope: McpScope;
  projectPath: string | null;
}

export interface ExternalMcpCandidate {
  name: string;
  transport: string;
  hasCredentials: boolean;
  compatible: boolean;
  warning: string | null;
  alreadyExists: boolean;
}

export interface ExternalMcpPreview {
  sourcePath: string;
  targetPath: string;
  candidates: ExternalMcpCandidate[];
}

export interface ExternalMcpImportResult {
  imported: string[];
  skipped: string[];
  configPath: string;
}

// ---- The agent's memory (read-only) ----------------------------------------

export interface MemoryExplorerStatus {
  vundAvailable: boolean;
  backend: string | null;
  supported: boolean;
  databaseAvailable: boolean;
  projectCount: number;
  recordCount: number;
  reason: string | null;
}

export interface MemoryProjectSummary {
  projectId: string;
  catalogProjectId: string | null;
  workspaceId: string | null;
  workspaceName: string | null;
  name: string;
  locationLabel: string;
  registered: boolean;
  threadCount: number;
  memoryRecordCount: number;
  memoryRootAvailable: boolean;
}

export interface MemoryProjectPage {
  projects: MemoryProjectSummary[];
  offset: number;
  limit: number;
  total: number;
  hasMore: boolean;
  truncated: boolean;
}

export type MemoryFileCategory = "rollout-summary" | "skill" | "project-memory" | "memory-file";

export interface MemoryFileSummary {
  relativePath: string;
  category: MemoryFileCategory;
  sizeBytes: number;
  modifiedAt: number | null;
  readable: boolean;
}

export interface MemoryFilePage {
  files: MemoryFileSummary[];
  offset: number;
  limit: number;
  total: number;
  hasMore: boolean;
  truncated: boolean;
}

export interface MemoryFileContent {
  relativePath: string;
  content: string;
  sizeBytes: number;
}

export interface MemoryTimelineRecord {
  projectId: string;
  threadId: string;
  sourceKind: string;
  sourceUpdatedAt: number;
  generatedAt: number;
  rolloutSlug: string | null;
  preview: string;
  hasMoreContent: boolean;
}

export interface MemoryTimelineCursor {
  sourceUpdatedAt: number;
  threadId: string;
}

export interface MemoryTimelinePage {
  records: MemoryTimelineRecord[];
  nextCursor: MemoryTimelineCursor | null;
  hasMore: boolean;
}

export interface MemoryTimelineDetail {
  threadId: string;
  sourceKind: string;
  sourceUpdatedAt: number;
  generatedAt: number;
  rolloutSlug: string | null;
  rawMemory: string;
  rolloutSummary: string;
  truncated: boolean;
}

// ---- Installing the agent and the application's updates --------------------

export type InstallStage = "checking" | "downloading" | "verifying" | "installing" | "done";

export interface InstallProgress {
  stage: InstallStage;
  message: string;
  downloadedBytes: number | null;
  totalBytes: number | null;
}

export interface UpdateNotice {
  version: string;
  installerUrl: string;
  sha256: string;
  bytes: number | null;
  platform: string;
  releaseNotesUrl: string | null;
  developerIdSigned: boolean | null;
  notarized: boolean | null;
}

export interface UpdateStatus {
  requestId: string | null;
  phase: string;
  downloadedBytes: number;
  totalBytes: number | null;
  recordId: string | null;
  notice: UpdateNotice | null;
  scheduled: boolean;
  verified: boolean;
  error: string | null;
}

// ---- Sessions from other agents --------------------------------------------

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

// The goal extension inside the chat's agent: its records reach the page in
// the agent's notifications ("VUND_STUDIO_GOAL_STATE:" and
// "TARVO_BROWSER_OPEN:"), never through a native command.
export type GoalStatus =
  | "active"
  | "paused"
  | "blocked"
  | "budget-limited"
  | "stopped"
  | "complete-pending-validation"
  | "validation-running"
  | "validation-failed"
  | "validated"
  | "validation-stale"
  | "manual-confirmed";

export interface ValidatorResult {
  command: string;
  exitCode: number | null;
  timedOut: boolean;
  aborted: boolean;
  durationMs: number;
  output: string;
}

export interface WorkspaceFingerprint {
  algorithm: string;
  digest: string;
  files: number;
  bytes: number;
}

export interface GoalValidation {
  status: "running" | "passed" | "failed" | "stale";
  cwd?: string;
  startedAt?: number;
  finishedAt?: number;
  results?: ValidatorResult[];
  aborted?: boolean;
  passed?: boolean;
  workspaceFingerprint?: WorkspaceFingerprint;
  error?: string;
}

export interface GoalRecord {
  schema: 1;
  id: string;
  status: GoalStatus;
  objective: string;
  criteria?: string;
  cwd: string;
  validators?: string[];
  checkpoint: string;
  evidence: string[];
  continuations: number;
  maxContinuations: number;
  maxDelegations: number;
  delegationsUsed: number;
  parallelTasksUsed: number;
  stagnantContinuations: number;
  startedAt: number;
  maxDurationSeconds: number;
  elapsedSeconds: number;
  activeSince?: number;
  updatedAt: number;
  pauseReason?: string;
  validation?: GoalValidation;
  manualConfirmedAt?: number;
  // Set when the goal is one step of a pipeline program run.
  program?: GoalProgramRun;
  // Set in Builder mode: the goal runs as rounds of a Builder team.
  builder?: GoalBuilder;
  // The goal's last Builder batch.
  parallelBatch?: GoalBatch;
}

export interface GoalBuilder {
  maxRounds: number;
  roundsUsed: number;
  lastGate: string;
  roster: { id: string; role: string; model?: string; thinking?: string; scope: string[] }[];
}

export interface GoalBatch {
  status: "pending-host" | "done";
  requestedAt: number;
  taskIds: string[];
  recoveryRequired: boolean;
}

export interface GoalProgramRun {
  programId: string;
  programName: string;
  currentStepId: string;
  previousOutcome?: "passed" | "failed";
}

// What the goal's state notification carries: a goal, or none ("idle").
export type GoalState = GoalRecord | { schema: 1; status: "idle" };

export interface BrowserOpenRequest {
  schema: 1;
  id: string;
  url: string;
}

// Provider accounts: a login job's state as polled, usage quotas, the
// account list and the local Ollama tool.
export interface LoginStatus {
  id: string;
  output: string;
  done: boolean;
  success: boolean;
}

export interface UsageWindow {
  id: string | null;
  label: string | null;
  durationMs: number | null;
  resetsAt: number | null;
}

export interface UsageAmount {
  used: number | null;
  limit: number | null;
  remaining: number | null;
  usedFraction: number | null;
  remainingFraction: number | null;
  unit: string | null;
  [extra: string]: unknown;
}

export interface VendorLimit {
  id: string;
  label: string;
  window: UsageWindow | null;
  amount: UsageAmount;
  status: string | null;
}

export interface VendorReport {
  provider: string;
  accountKey: string | null;
  accountLabel: string | null;
  metadata: Record<string, unknown>;
  fetchedAt: number | null;
  limits: VendorLimit[];
  notes: string[];
}

export interface AccountWithoutUsage {
  provider: string;
  type: string | null;
}

export interface VendorUsageSnapshot {
  generatedAt: number;
  fetchedLocallyAt: number;
  stale: boolean;
  error: string | null;
  reports: VendorReport[];
  accountsWithoutUsage: AccountWithoutUsage[];
}

export interface ProviderAccount {
  provider: string;
  credentialType: string | null;
  disabled: boolean;
  label: string | null;
}

export interface OllamaModel {
  name: string;
  size: string | null;
  modified: string | null;
}

export interface OllamaStatus {
  installed: boolean;
  running: boolean;
  version: string | null;
  models: OllamaModel[];
  error: string | null;
}

export interface OllamaPullResult {
  model: string;
  success: boolean;
  output: string;
}

// Optional integrations: RTK, uv and ai-memory. The managed installers and
// the ai-memory connection exist only on Windows; here they answer fixed
// texts, while the statuses are read in full.
export interface RtkStatus {
  supported: boolean;
  wingetAvailable: boolean;
  version: string | null;
  binaryPath: string | null;
  onCurrentPath: boolean;
  vundSupported: boolean;
  vundExtensionPath: string | null;
  vundConfigured: boolean;
  vundManagedByTarvo: boolean;
  vundSetupPending: boolean;
  vundPartialRecovery: boolean;
  vundStateConflict: boolean;
}

export interface UvStatus {
  supported: boolean;
  wingetAvailable: boolean;
  version: string | null;
  binaryPath: string | null;
}

export interface AiMemoryStatus {
  supported: boolean;
  installed: boolean;
  managed: boolean;
  version: string | null;
  binaryPath: string | null;
  serverReachable: boolean;
  vundConfigured: boolean;
  vundManagedByTarvo: boolean;
  vundSetupPending: boolean;
  vundPartialRecovery: boolean;
  vundExternalConfig: boolean;
  vundStateConflict: boolean;
}

export type IntegrationKind = "rtk" | "uv" | "ai-memory";

// One line of RTK's set-up as it runs (already masked by the native side).
export interface RtkProgress {
  at: number;
  message: string;
  requestId: string;
  stage: "vund";
  status: "running";
}
// The code graph (query_graphify_graph): summaries of nodes, communities
// and edges, and the four views that carry them.
export interface GraphNodeSummary {
  community: number;
  communityName: string | null;
  degree: number;
  fileType: string | null;
  id: string;
  label: string;
  line: number | null;
  sourceFile: string | null;
  sourceLocation: string | null;
}

export interface GraphCommunitySummary {
  id: number;
  internalEdges: number;
  name: string | null;
  nodeCount: number;
  topFiles: string[];
}

export interface GraphEdgeSummary {
  confidence: string | null;
  relation: string;
  source: string;
  target: string;
}

export interface GraphCommunityEdge {
  count: number;
  source: number;
  target: number;
}

interface GraphViewBase {
  projectPath: string;
  total: number;
  totals: { communities: number; edges: number; nodes: number };
  truncated: boolean;
  updatedAt: number;
}

export interface GraphNeighborhood extends GraphViewBase {
  mode: "neighborhood";
  center: GraphNodeSummary;
  edges: GraphEdgeSummary[];
  nodes: GraphNodeSummary[];
}

export interface GraphSearch extends GraphViewBase {
  mode: "search";
  nodes: GraphNodeSummary[];
  query: string;
}

export interface GraphCommunity extends GraphViewBase {
  mode: "community";
  community: GraphCommunitySummary | null;
  nodes: GraphNodeSummary[];
}

export interface GraphOverview extends GraphViewBase {
  mode: "overview";
  communities: GraphCommunitySummary[];
  communityEdges: GraphCommunityEdge[];
}

export type GraphView = GraphNeighborhood | GraphSearch | GraphCommunity | GraphOverview;
// Code graph index (Graphify): the graph file's summary, a project's set-up
// status, the set-up's progress events and the MCP server preset.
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

// Pipeline programs: the programs installed per scope, the preview of a
// program file and the outcome of its import.
export type PipelineScope = "user" | "project";

export interface PipelineTarget {
  binary: string | null;
  scope: PipelineScope;
  projectPath: string | null;
}

export type PipelineCompatibility = "compatible" | "adaptable" | "incompatible";

export interface PipelineProgramEntry {
  id: string;
  scope: PipelineScope;
  path: string;
  name: string;
  description: string;
  steps: number;
  importedAt: string | null;
  sourcePath: string | null;
  // "unknown" when the manifest does not say.
  compatibility: PipelineCompatibility | "unknown";
}

export interface PipelineImportCandidate {
  id: string | null;
  name: string;
  description: string;
  steps: number;
  compatibility: PipelineCompatibility;
  compatible: boolean;
  warning: string | null;
  errors: string[];
  warnings: string[];
  alreadyInstalled: boolean;
}

export interface PipelineImportPreview {
  sourcePath: string;
  targetPath: string;
  sourceHash: string | null;
  candidates: PipelineImportCandidate[];
}

export interface ImportPipelineProgramResult {
  imported: string[];
  skipped: string[];
  targetPath: string;
  programPath: string | null;
}

// Quality checks and metrics.
export interface QualityCheck {
  name: string;
  command: string;
}

export interface QualityConfig {
  enabled: boolean;
  checks: QualityCheck[];
  availableChecks: QualityCheck[];
}

export type CheckStatus = "passed" | "failed" | "not_run" | "unsupported";

export interface CheckResult {
  name: string;
  status: CheckStatus;
  details: string;
}

export interface QualityReport {
  status: "passed" | "failed" | "not_run" | "disabled";
  checks: CheckResult[];
}

export interface MetricResult {
  kind: "crap" | "duplication" | "mutation";
  status: CheckStatus;
  value: number | null;
  baseline: number | null;
  delta: number | null;
  details: string;
}

export interface MetricsResult {
  metrics: MetricResult[];
  details: string;
}
// Builder batches: the request the goal extension asks for (carried as the
// agent sent it, with the fields the window adds), a progress event as the
// native side relays it, the Builder result and a batch's stored state.
export type BuilderRequest = Record<string, unknown> & { goalId: string; requestedAt: number };

export interface BuilderProgressEvent {
  at: number;
  goalId: string;
  requestedAt: number;
  stage: string;
  status: string;
  taskId?: string;
  role?: string;
  model?: string;
  message?: string;
  sequence: number;
  eventId: string;
}

export interface BuilderWorker {
  taskId: string;
  succeeded?: boolean;
  role?: string;
  model?: string;
  outputMode?: string;
  assistantReply?: string;
  error?: string;
}

export interface BuilderTaskEntry {
  taskId: string;
  reason?: string;
  mergeCommit?: string;
  branch?: string;
  blockedBy?: string[];
}

export interface BuilderResult {
  ok: boolean;
  stage?: string;
  message?: string;
  cancelled?: boolean;
  workers?: BuilderWorker[];
  merged?: BuilderTaskEntry[];
  conflicted?: BuilderTaskEntry[];
  failed?: BuilderTaskEntry[];
  noop?: BuilderTaskEntry[];
  skipped?: BuilderTaskEntry[];
  builderGate?: string;
  candidateCommit?: string;
  promotedCommit?: string;
  [key: string]: unknown;
}

export type BuilderBatchState =
  | { status: "complete" | "uncertain"; result: BuilderResult }
  | { status: "running" }
  | { status: "missing" };
// Model routing: the decision of either classifier, the local classifier's
// status and progress, the key's status and the rankings cache.
export interface RouterDecision {
  tier: string;
  proposedTier: string;
  benchmarkCategory: string;
  confidence: number | null;
  inputTokens: number | null;
  costUsd: number | null;
  durationMs: number;
  model: string;
  source: string;
}

export interface ClassifyRequest {
  prompt: string;
  confidenceThreshold?: number | null;
  classifierMode?: string | null;
}

export interface VovoStatus {
  packageInstalled: boolean;
  modelReady: boolean;
  model: string;
  modelSubfolder: string;
  packageVersion: string;
  modelDownloadApproxBytes: number;
  recommendedRamBytes: number;
}

export interface VovoProgress {
  at: number;
  stage: "package-install" | "model-download" | "setup-failed" | string;
  status: "running" | "completed" | "failed" | string;
  message: string;
  percent?: number;
  receivedBytes?: number;
  totalBytes?: number;
}

export interface RouterStatus {
  configured: boolean;
  source: string | null;
  storageAvailable: boolean;
}

export interface BenchmarkEntry {
  canonicalSlug: string | null;
  completionUsdPerToken: number | null;
  contextLength: number | null;
  id: string;
  name: string;
  promptUsdPerToken: number | null;
  rank: number;
  reasoning: boolean;
  sort: string;
}

export interface BenchmarkCatalog {
  benchmarks: Record<string, BenchmarkEntry[]>;
  schemaVersion: number;
  source?: string;
  updatedAt: number;
}

export interface BenchmarksResult {
  catalog: BenchmarkCatalog | null;
  error: null;
  stale: boolean;
}

export type BenchmarkRefresh = boolean | "force" | "if-stale";
// The code map (Orvix) and the diagram tool.
export interface VexilStale {
  commits: number;
  changedFiles: number;
}

export interface VexilHealth {
  important: number;
  worth: number;
  minor: number;
}

export interface VexilGeneration {
  running: boolean;
  startedAt: number | null;
  mode: string | null;
  phase: string | null;
}

export interface VexilStatus {
  projectPath: string;
  nodeAvailable: boolean;
  nodeVersion: string | null;
  nodeMinMajor: number;
  available: boolean;
  engineVersion: string;
  engineDir: string | null;
  skillFile: string | null;
  scriptsDir: string | null;
  engineError: string | null;
  outputDir: string;
  mapReady: boolean;
  mapUpdatedAt: number | null;
  blueprint: boolean;
  folderConflict: boolean;
  language: "en" | "pt-BR" | null;
  stale: VexilStale | null;
  health: VexilHealth | null;
  codeFiles: number;
  estimateMinutes: number;
  generation: VexilGeneration | null;
}

export interface VexilOpened {
  url: string;
  askAvailable: boolean;
  opened: boolean;
  engine: string | null;
}

export type VexilMode = "map" | "update" | "blueprint";
export type VexilLanguage = "pt-BR" | "en";

// One line of the generator as the native side forwards it: any keys the
// script wrote, with our requestId. The last of every generation is "done".
export type VexilProgress = { requestId: string; type: string; [key: string]: unknown };

export interface DiagramStatus {
  projectPath: string;
  nodeAvailable: boolean;
  nodeVersion: string | null;
  nodeMinMajor: number;
  available: boolean;
  engineVersion: string;
  engineDir: string | null;
  skillFile: string | null;
  cliPath: string | null;
  engineError: string | null;
  outputDir: string;
  latestDiagram: string | null;
  latestDiagramUpdatedAt: number | null;
}

// The project's managed browser (managed_browser_action).
export type BrowserActionName = "snapshot" | "navigate" | "reload" | "back" | "click" | "fill" | "type" | "press" | "stop";

export type BrowserKey =
  | "Enter"
  | "Tab"
  | "Escape"
  | "ArrowDown"
  | "ArrowUp"
  | "ArrowLeft"
  | "ArrowRight"
  | "Backspace"
  | "Delete"
  | "Home"
  | "End"
  | "SelectAll";

export interface BrowserElement {
  tag: string;
  id: string | null;
  role: string | null;
  type: string | null;
  name: string | null;
  label: string | null;
}

// A page action's answer; "stop" answers `running` false and nothing of the page.
export interface BrowserReply {
  running: boolean;
  url?: string;
  title?: string;
  text?: string;
  elements?: BrowserElement[];
  screenshot?: string;
  width?: number;
  height?: number;
  // How the agent starts the browser's MCP server.
  mcpCommand: string;
  mcpArgs: string[];
}
