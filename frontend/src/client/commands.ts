// Every command and event the pages use, family by family: a command's name
// -> [its argument object, its answer] (and, where a request key picks the
// answer's shape, the answers by its value); an event's name -> its payload. The
// argument keys are the wire's. commands.test.ts checks every command and key
// here against the native declarations (native-commands.json, which
// `tarvo-invoke --describe` writes and a native test compares), so neither
// side can rename a key alone.
import type {
  HindsightReadiness,
  HistorySummaryRequest,
  MemoryBackend,
  StartSessionRequest,
  VundFrame,
  VundHistoryPage,
  VundMemorySettings,
  VundProbe,
  VundStatus,
  VundStderr,
} from "./agent_types";
import type { BrowserActionName, BrowserReply } from "./browser_types";
import type { BuilderBatchState, BuilderProgressEvent, BuilderRequest, BuilderResult } from "./builder_types";
import type {
  CatalogSnapshot,
  ClientSpace,
  ListCatalogRequest,
  ProjectRecord,
  SessionRecord,
  StoredConversation,
  StoredMessage,
  VersionedCatalog,
} from "./catalog_types";
import type { CheckpointDiff, CheckpointFile, CheckpointRestore, TurnCheckpoint } from "./checkpoint_types";
import type { DiagramStatus, VexilLanguage, VexilMode, VexilOpened, VexilProgress, VexilStatus } from "./codemap_types";
import type { DiagnosticsReport } from "./diagnostics_types";
import type { DirectTool } from "./direct_tools_types";
import type { DropEventPayload, DroppedPromptFile } from "./drop_types";
import type { ProjectFileData, ProjectFileListing } from "./files_types";
import type { GitActionName, GitActionRequest, GitAnswers, GitContext } from "./git_types";
import type { GraphView } from "./graph_types";
import type { GraphifyMcpPreset, GraphifyProgress, GraphifyStatus } from "./graphify_types";
import type { HostCapabilities } from "./host_types";
import type { InstallProgress, UpdateNotice, UpdateStatus } from "./installer_types";
import type { AiMemoryStatus, IntegrationKind, RtkProgress, RtkStatus, UvStatus } from "./integrations_types";
import type { ImportResult, InventoryRoots, ProjectInventory } from "./inventory_types";
import type {
  ExternalMcpImportResult,
  ExternalMcpPreview,
  ExternalMcpPreviewRequest,
  McpConfigSnapshot,
  McpServerActionRequest,
  SaveMcpServerRequest,
} from "./mcp_types";
import type {
  MemoryExplorerStatus,
  MemoryFileContent,
  MemoryFilePage,
  MemoryProjectPage,
  MemoryTimelineDetail,
  MemoryTimelinePage,
} from "./memory_types";
import type { ImportPipelineProgramResult, PipelineImportPreview, PipelineProgramEntry, PipelineTarget } from "./pipelines_types";
import type { PermissionPolicy } from "./policy_types";
import type { ProjectCommandsDocument } from "./project_commands_types";
import type { LoginStatus, OllamaPullResult, OllamaStatus, ProviderAccount, VendorUsageSnapshot } from "./providers_types";
import type { QualityCheck, QualityConfig, QualityReport, MetricsResult } from "./quality_types";
import type { BenchmarkRefresh, BenchmarksResult, ClassifyRequest, RouterDecision, RouterStatus, VovoProgress, VovoStatus } from "./routing_types";
import type {
  ExternalSkillEntry,
  ImportSkillsRequest,
  ImportSkillsResult,
  InstallBuiltinDevelopmentSkillResult,
  PreparedBuiltinSkillPack,
  RollbackVundSkillResult,
  SkillImportPreview,
  SkillTarget,
  VundSkillEntry,
} from "./skills_types";
import type { OpenedTerminal, TerminalEvent, TerminalRequest } from "./terminal_types";

type Binary = { binary: string | null };

// The workspace: the shell, the catalog, checkpoints and policy, the agent
// and the project tools.
export interface WorkspaceCommands {
  get_host_capabilities: [Record<string, never>, HostCapabilities];
  "plugin:app|name": [Record<string, never>, string];
  "plugin:window|theme": [Record<string, never>, "light" | "dark"];
  "plugin:dialog|open": [{ options: { directory?: boolean; multiple?: boolean; title?: string; defaultPath?: string } }, string | string[] | null];
  "plugin:dialog|save": [{ options: { title?: string; defaultPath?: string } }, string | null];
  // The desktop's default handler (http and https only, no named application).
  "plugin:opener|open_url": [{ url: string }, null];

  // With `sinceVersion` the answer is a VersionedCatalog.
  list_catalog: [{ request: ListCatalogRequest; sinceVersion?: string }, CatalogSnapshot | VersionedCatalog];
  ensure_default_project: [Record<string, never>, string];
  create_project: [{ request: { name: string; folderPath: string; createFolder?: boolean } }, ProjectRecord];
  create_session: [{ request: { projectId: string; title?: string | null } }, SessionRecord];
  rename_project: [{ request: { projectId: string; name: string } }, ProjectRecord];
  move_project_folder: [{ request: { projectId: string; folderPath: string } }, ProjectRecord];
  set_project_archived: [{ projectId: string; archived: boolean }, ProjectRecord];
  delete_project_record: [{ projectId: string }, null];
  rename_session: [{ request: { sessionId: string; title: string } }, SessionRecord];
  set_session_archived: [{ sessionId: string; archived: boolean }, SessionRecord];
  delete_session_record: [{ sessionId: string }, null];
  clone_session_record: [
    {
      request: {
        sourceSessionId: string;
        title: string;
        vundSessionId?: string | null;
        vundSessionFile?: string | null;
        preserveLineage: boolean;
        messages: StoredMessage[];
      };
    },
    SessionRecord,
  ];
  save_session_runtime: [
    { request: { sessionId: string; vundSessionId?: string | null; vundSessionFile?: string | null; title?: string | null } },
    null,
  ];
  mark_session_opened: [{ request: { sessionId: string } }, null];
  load_session_messages: [{ sessionId: string; last?: number | null; allButLast?: number | null; withRevision?: boolean | null }, StoredMessage[] | StoredConversation];
  save_session_messages: [{ request: { sessionId: string; messages: StoredMessage[]; loadedCount?: number; loadedRevision?: string } }, string | null];
  create_client_space: [{ request: { name: string } }, ClientSpace];
  rename_client_space: [{ request: { name: string; spaceId: string } }, ClientSpace];
  delete_client_space: [{ spaceId: string }, null];
  set_project_client_space: [{ request: { projectId: string; spaceId: string | null } }, null];
  set_session_client_space: [{ request: { sessionId: string; spaceId: string | null; inheritProjectSpace: boolean } }, null];
  backup_catalog: [{ destination: string }, string];
  restore_catalog: [{ source: string }, string];

  create_turn_checkpoint: [
    { request: { projectPath: string; sessionId?: string | null; label?: string; expiresAt?: number | null } },
    TurnCheckpoint,
  ];
  list_turn_checkpoints: [{ request: { projectPath: string; sessionId?: string | null } }, TurnCheckpoint[]];
  diff_turn_checkpoint: [{ request: { projectPath: string; checkpointId: string } }, CheckpointDiff];
  read_turn_checkpoint_file: [{ request: { projectPath: string; checkpointId: string; path: string } }, CheckpointFile];
  restore_turn_checkpoint: [
    { request: { projectPath: string; checkpointId: string; paths?: string[] | null } },
    CheckpointRestore,
  ];
  get_permission_policy: [{ request: { projectPath: string } }, PermissionPolicy];
  save_permission_policy: [{ request: { projectPath: string; policy: PermissionPolicy; loaded?: PermissionPolicy } }, PermissionPolicy];

  start_vund_session: [{ request: StartSessionRequest }, number];
  stop_vund_session: [{ runtimeGeneration: number }, null];
  cancel_vund_startup: [{ requestId: string }, null];
  write_vund_frame: [{ frame: Record<string, unknown>; runtimeGeneration: number }, null];
  list_vund_models: [{ binary?: string | null }, string];
  probe_vund: [{ binary?: string | null }, VundProbe];
  read_dropped_prompt_file: [{ path: string }, DroppedPromptFile];
  read_vund_history_page: [{ runtimeGeneration: number; cursor: string | null; blob: string | null }, VundHistoryPage];
  get_vund_memory_settings: [{ binary: string | null; legacyExplicitChoice: boolean }, VundMemorySettings];
  set_vund_memory_backend: [{ binary: string | null; backend: MemoryBackend }, string];
  set_vund_hindsight_url: [{ binary: string | null; url: string }, string];
  test_vund_hindsight: [{ binary: string | null; url: string }, HindsightReadiness];
  summarize_conversation_history: [{ request: HistorySummaryRequest }, string];

  list_project_files: [{ root: string; relativePath: string | null }, ProjectFileListing];
  read_project_file: [{ root: string; relativePath: string }, ProjectFileData];
  write_project_file: [{ root: string; relativePath: string; text: string; expected?: string | null }, null];
  rename_project_entry: [{ root: string; relativePath: string; newName: string }, null];
  delete_project_entry: [{ root: string; relativePath: string; recursive: boolean }, null];
  open_project_file: [{ root: string; relativePath: string }, null];
  open_project_location: [{ root: string; relativePath: string | null }, null];
  get_git_context: [{ root: string }, GitContext | null];
  git_action: [{ request: GitActionRequest }, GitAnswers[GitActionName], GitAnswers];
  terminal_open: [{ request: TerminalRequest }, OpenedTerminal];
  terminal_write: [{ request: TerminalRequest }, null];
  terminal_resize: [{ request: TerminalRequest }, null];
  terminal_close: [{ request: TerminalRequest }, null];
  check_project_diagnostics: [{ request: { projectPath: string; files?: string[] | null } }, DiagnosticsReport];
  get_project_commands: [{ request: { projectPath: string } }, ProjectCommandsDocument];
  save_project_commands: [{ request: { projectPath: string; commands: unknown; loaded?: ProjectCommandsDocument } }, ProjectCommandsDocument];
  list_direct_tools: [{ binary: string | null }, DirectTool[]];
  open_direct_tool: [{ id: string; cwd: string | null; binary: string | null }, null];
}

export interface WorkspaceEvents {
  "vund://status": VundStatus;
  "vund://frame": VundFrame;
  "vund://stderr": VundStderr;
  "tarvo://drag-enter": DropEventPayload;
  "tarvo://drag-drop": DropEventPayload;
  "tarvo://drag-leave": null;
  "tarvo://terminal": TerminalEvent;
}

export interface SkillCommands {
  list_vund_skills: [{ request: { binary: string | null; projectPath: string | null } }, VundSkillEntry[]];
  list_external_skills: [{ request: { binary: string | null; projectPath: string | null } }, ExternalSkillEntry[]];
  set_vund_skill_enabled: [{ request: SkillTarget & { folderName: string; enabled: boolean } }, string];
  preview_skill_import: [{ request: SkillTarget & { sourcePath: string } }, SkillImportPreview];
  import_skills: [{ request: ImportSkillsRequest }, ImportSkillsResult];
  rollback_vund_skill: [{ request: SkillTarget & { folderName: string } }, RollbackVundSkillResult];
  install_builtin_development_skill: [{ request: SkillTarget }, InstallBuiltinDevelopmentSkillResult];
  prepare_builtin_hadro_skill_pack: [Record<string, never>, PreparedBuiltinSkillPack];
}

export interface PipelineCommands {
  list_pipeline_programs: [{ request: { binary: string | null; scope: null; projectPath: string | null } }, PipelineProgramEntry[]];
  preview_pipeline_import: [{ request: PipelineTarget & { sourcePath: string } }, PipelineImportPreview];
  import_pipeline_program: [{ request: PipelineTarget & { sourcePath: string; expectedSourceHash: string | null } }, ImportPipelineProgramResult];
  remove_pipeline_program: [{ request: PipelineTarget & { programId: string } }, string];
}

export interface McpCommands {
  list_mcp_servers: [{ request: { binary: string | null; projectPath: string | null } }, McpConfigSnapshot];
  save_mcp_server: [{ request: SaveMcpServerRequest }, { configPath: string }];
  ensure_mcp_server: [{ request: SaveMcpServerRequest }, { configPath: string; created: boolean }];
  set_mcp_server_enabled: [{ request: McpServerActionRequest }, { configPath: string }];
  remove_mcp_server: [{ request: McpServerActionRequest }, { configPath: string }];
  preview_external_mcp_import: [{ request: ExternalMcpPreviewRequest }, ExternalMcpPreview];
  import_external_mcp_servers: [{ request: ExternalMcpPreviewRequest & { names: string[] } }, ExternalMcpImportResult];
}

export interface MemoryCommands {
  get_memory_explorer_status: [Binary, MemoryExplorerStatus];
  list_memory_projects: [Binary & { query: string | null; offset: number; limit: number }, MemoryProjectPage];
  list_memory_files: [Binary & { projectId: string; offset: number; limit: number }, MemoryFilePage];
  read_memory_file: [Binary & { projectId: string; relativePath: string }, MemoryFileContent];
  list_memory_timeline: [
    Binary & {
      projectId: string | null;
      beforeSourceUpdatedAt: number | null;
      beforeThreadId: string | null;
      limit: number;
      includePreview: boolean;
    },
    MemoryTimelinePage,
  ];
  read_memory_timeline_record: [Binary & { projectId: string; threadId: string }, MemoryTimelineDetail];
}

export interface InstallerCommands {
  install_vund: [Record<string, never>, VundProbe];
  get_app_update_status: [Record<string, never>, UpdateStatus];
  check_app_update: [Record<string, never>, UpdateNotice | null];
  download_app_update: [{ requestId: string }, UpdateStatus];
  cancel_app_update: [{ requestId: string }, null];
  install_app_update: [{ recordId: string; when: "now" | "next-start" }, UpdateStatus];
}

export interface InstallerEvents {
  "vund://install-progress": InstallProgress;
  "tarvo-app-update-progress": UpdateStatus;
}

export interface InventoryCommands {
  import_vund_sessions: [{ projectId: string; extraRoots?: string[] | null }, ImportResult];
  sync_all_vund_sessions: [{ extraRoots?: string[] | null }, ImportResult];
  get_project_inventory: [{ roots?: InventoryRoots | null }, ProjectInventory];
}

export interface ProviderCommands {
  start_provider_login: [Binary & { provider: string }, LoginStatus];
  provider_login_input: [{ id: string; value: string }, LoginStatus];
  provider_login_status: [{ id: string }, LoginStatus];
  cancel_provider_login: [{ id: string }, null];
  get_vendor_usage: [Binary & { force: boolean }, VendorUsageSnapshot];
  get_provider_accounts: [Binary, { accounts: ProviderAccount[] }];
  get_ollama_status: [Record<string, never>, OllamaStatus];
  pull_ollama_model: [{ model: string }, OllamaPullResult];
}

type RequestId = { requestId: string };

export interface IntegrationCommands {
  get_rtk_status: [Record<string, never>, RtkStatus];
  install_rtk: [RequestId & { update: boolean }, RtkStatus];
  configure_rtk_for_vund: [RequestId, RtkStatus];
  disconnect_rtk_from_vund: [RequestId, RtkStatus];
  cancel_rtk_install: [RequestId, null];
  get_uv_status: [Record<string, never>, UvStatus];
  install_uv: [RequestId & { update: boolean }, UvStatus];
  cancel_uv_install: [RequestId, null];
  get_ai_memory_status: [Record<string, never>, AiMemoryStatus];
  setup_ai_memory_for_vund: [RequestId, AiMemoryStatus];
  update_ai_memory_for_vund: [RequestId, AiMemoryStatus];
  disconnect_ai_memory_from_vund: [RequestId, AiMemoryStatus];
  cancel_optional_integration: [RequestId & { kind: IntegrationKind }, null];
}

export interface IntegrationEvents {
  "tarvo://rtk-progress": RtkProgress;
}

export interface GraphCommands {
  query_graphify_graph: [
    { projectPath: string; query: string | null; nodeId: string | null; community: number | null; limit: number | null },
    GraphView,
  ];
}

export interface GraphifyCommands {
  get_graphify_status: [{ projectPath: string }, GraphifyStatus];
  setup_graphify_project: [{ projectPath: string; requestId: string }, GraphifyStatus];
  cancel_graphify_setup: [{ requestId: string }, null];
  get_graphify_mcp_preset: [{ projectPath: string }, GraphifyMcpPreset];
}

export interface GraphifyEvents {
  "tarvo://graphify-progress": GraphifyProgress;
}

// Quality: approved package.json checks, their run, and the metrics run.
type QualityRequest = { request: { projectPath: string } };
export interface QualityCommands {
  quality_get_config: [QualityRequest, QualityConfig];
  quality_set_config: [{ request: { projectPath: string; enabled: boolean; checks: QualityCheck[] } }, QualityConfig];
  quality_run: [QualityRequest, QualityReport];
  quality_metrics_run: [{ request: { projectPath: string; pythonPath: string; approved: boolean } }, MetricsResult];
}

export interface BuilderIdentity {
  goalId: string;
  requestedAt: number;
}

export interface BuilderCommands {
  run_parallel_builder_batch: [{ request: BuilderRequest }, BuilderResult];
  get_parallel_builder_progress: [BuilderIdentity, BuilderProgressEvent[]];
  cancel_parallel_builder_batch: [BuilderIdentity, null];
  get_parallel_builder_batch_receipt: [BuilderIdentity, BuilderBatchState];
}

export interface BuilderEvents {
  "tarvo://builder-progress": BuilderProgressEvent;
}

export interface RoutingCommands {
  get_vovo_status: [Record<string, never>, VovoStatus];
  install_vovo: [Record<string, never>, VovoStatus];
  classify_auto_prompt: [{ request: ClassifyRequest }, RouterDecision];
  test_auto_router: [Record<string, never>, RouterDecision];
  get_auto_router_status: [Record<string, never>, RouterStatus];
  save_auto_router_key: [{ request: { key: string } }, RouterStatus];
  remove_auto_router_key: [Record<string, never>, RouterStatus];
  get_auto_router_benchmarks: [{ request?: { refresh?: BenchmarkRefresh | null } | null }, BenchmarksResult];
}

export interface RoutingEvents {
  "tarvo://vovo-progress": VovoProgress;
}

// The code map of a project (Orvix: status, its server, the background
// generation) and the diagram tool's status.
export interface CodeMapCommands {
  get_vexil_status: [{ projectPath: string }, VexilStatus];
  open_vexil: [{ projectPath: string; binary: string | null; model?: string | null; external?: boolean }, VexilOpened];
  stop_vexil: [{ projectPath: string }, { stopped: boolean }];
  start_vexil_generation: [
    {
      projectPath: string;
      mode: VexilMode;
      language: VexilLanguage;
      prompt: string;
      requestId: string;
      binary: string | null;
      model?: string | null;
    },
    { requestId: string },
  ];
  cancel_vexil_generation: [{ requestId: string }, { cancelled: boolean }];
  get_diagram_status: [{ projectPath: string }, DiagramStatus];
}

// The project's managed browser: one action per call, the page as it then
// stands, and the MCP command line that hands the same browser to the agent.
export interface BrowserCommands {
  managed_browser_action: [{ root: string; action: BrowserActionName; args?: Record<string, unknown> }, BrowserReply];
}

export interface CodeMapEvents {
  "tarvo://vexil-progress": VexilProgress;
}

// Every command of every family.
export interface Commands
  extends WorkspaceCommands,
    QualityCommands,
    SkillCommands,
    PipelineCommands,
    McpCommands,
    InventoryCommands,
    MemoryCommands,
    InstallerCommands,
    ProviderCommands,
    IntegrationCommands,
    GraphCommands,
    GraphifyCommands,
    BuilderCommands,
    RoutingCommands,
    CodeMapCommands,
    BrowserCommands {}

// Every event of every family.
export interface Events extends WorkspaceEvents, InstallerEvents, IntegrationEvents, GraphifyEvents, BuilderEvents, RoutingEvents, CodeMapEvents {}
