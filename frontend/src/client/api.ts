// The workspace's typed client: the shell, the catalog, checkpoints and
// policy, the agent and the project tools. Pages call `api.*` and
// `events.on`; the other families have their own modules (skills.ts, mcp.ts,
// memory.ts, inventory.ts, installer.ts). Command maps live in commands.ts,
// records in the family's *_types.ts; every call goes through typed.ts.
//
//   const snapshot = await api.listCatalog({ query: "tarvo", scope: "all" });
//   const stop = await events.on("vund://frame", (frame) => ...);

import { CommandError } from "./bridge";
import type { WorkspaceCommands, WorkspaceEvents } from "./commands";
import { hasErrorCode } from "./error_codes";
import type { HistorySummaryRequest, MemoryBackend, StartSessionRequest } from "./agent_types";
import type { CatalogSnapshot, ListCatalogRequest, SaveBasis, StoredConversation, StoredMessage, VersionedCatalog } from "./catalog_types";
import type { GitActionName, GitActionRequest, GitAnswers } from "./git_types";
import type { PermissionPolicy } from "./policy_types";
import type { ProjectCommandsDocument } from "./project_commands_types";
import { binaryArg, commandsOf, eventsOf } from "./typed";

export { CommandError };

const call = commandsOf<WorkspaceCommands>();

// git_action answers the shape its action picks.
function gitAction<A extends GitActionName>(request: GitActionRequest & { action: A }): Promise<GitAnswers[A]> {
  return call("git_action", { request }) as Promise<GitAnswers[A]>;
}

export const events = { on: eventsOf<WorkspaceEvents>() };

const none = {} as Record<string, never>;

// The JSON text that `list_vund_models` answers, read as its model list.
export function parseModelCatalog(text: string): { id: string; name: string; provider: string }[] {
  const document = JSON.parse(text) as { models?: unknown };
  if (!Array.isArray(document.models)) return [];
  return document.models.flatMap((m) => {
    if (!m || typeof m !== "object") return [];
    const model = m as Record<string, unknown>;
    const id = typeof model.id === "string" ? model.id : null;
    if (!id) return [];
    return [{ id, name: typeof model.name === "string" ? model.name : id, provider: typeof model.provider === "string" ? model.provider : "" }];
  });
}

export const api = {
  hostCapabilities: () => call("get_host_capabilities", none),
  productName: () => call("plugin:app|name", none),
  theme: () => call("plugin:window|theme", none),
  chooseFolder: (title: string) => call("plugin:dialog|open", { options: { directory: true, title } }),
  chooseFile: (title: string) => call("plugin:dialog|open", { options: { title } }),
  chooseSaveFile: (title: string, defaultPath?: string) => call("plugin:dialog|save", { options: { title, defaultPath } }),
  openInSystemBrowser: (url: string) => call("plugin:opener|open_url", { url }),

  listCatalog: (request: ListCatalogRequest) => call("list_catalog", { request }) as Promise<CatalogSnapshot>,
  // The listing unless nothing it shows moved since `sinceVersion` ("" for
  // the first).
  listCatalogSince: (request: ListCatalogRequest, sinceVersion: string) =>
    call("list_catalog", { request, sinceVersion }) as Promise<VersionedCatalog>,
  ensureDefaultProject: () => call("ensure_default_project", none),
  createProject: (name: string, folderPath: string, createFolder = false) =>
    call("create_project", { request: { name, folderPath, createFolder } }),
  createSession: (projectId: string, title?: string) => call("create_session", { request: { projectId, title: title ?? null } }),
  renameProject: (projectId: string, name: string) => call("rename_project", { request: { projectId, name } }),
  moveProjectFolder: (projectId: string, folderPath: string) =>
    call("move_project_folder", { request: { projectId, folderPath } }),
  setProjectArchived: (projectId: string, archived: boolean) => call("set_project_archived", { projectId, archived }),
  deleteProject: (projectId: string) => call("delete_project_record", { projectId }),
  renameSession: (sessionId: string, title: string) => call("rename_session", { request: { sessionId, title } }),
  setSessionArchived: (sessionId: string, archived: boolean) => call("set_session_archived", { sessionId, archived }),
  deleteSession: (sessionId: string) => call("delete_session_record", { sessionId }),
  cloneSession: (request: WorkspaceCommands["clone_session_record"][0]["request"]) => call("clone_session_record", { request }),
  saveSessionRuntime: (request: WorkspaceCommands["save_session_runtime"][0]["request"]) => call("save_session_runtime", { request }),
  markSessionOpened: (sessionId: string) => call("mark_session_opened", { request: { sessionId } }),
  // A part counted from the end (the last `last`, or all but the last
  // `allButLast`); none: the whole conversation.
  loadMessages: (sessionId: string, part: { last?: number; allButLast?: number } = {}) => call("load_session_messages", { sessionId, ...part }) as Promise<StoredMessage[]>,
  // The same with the revision of the conversation they were read from.
  loadConversation: (sessionId: string, part: { last?: number; allButLast?: number } = {}) =>
    call("load_session_messages", { sessionId, ...part, withRevision: true }) as Promise<StoredConversation>,
  // `over`: the conversation as the page read or last saved it (its
  // revision, its length); the save is refused when the stored one is
  // another by now (another window saved the session meanwhile). Answers
  // the revision saved when one was named.
  saveMessages: (sessionId: string, messages: StoredMessage[], over: SaveBasis | null = null) =>
    call("save_session_messages", {
      request: {
        sessionId,
        messages,
        ...(over?.count === undefined ? {} : { loadedCount: over.count }),
        ...(over?.revision === undefined ? {} : { loadedRevision: over.revision }),
      },
    }),
  createSpace: (name: string) => call("create_client_space", { request: { name } }),
  renameSpace: (spaceId: string, name: string) => call("rename_client_space", { request: { name, spaceId } }),
  deleteSpace: (spaceId: string) => call("delete_client_space", { spaceId }),
  setProjectSpace: (projectId: string, spaceId: string | null) =>
    call("set_project_client_space", { request: { projectId, spaceId } }),
  setSessionSpace: (sessionId: string, spaceId: string | null, inheritProjectSpace: boolean) =>
    call("set_session_client_space", { request: { sessionId, spaceId, inheritProjectSpace } }),
  backupCatalog: (destination: string) => call("backup_catalog", { destination }),
  restoreCatalog: (source: string) => call("restore_catalog", { source }),

  createCheckpoint: (projectPath: string, sessionId: string, label: string, expiresAt: number) =>
    call("create_turn_checkpoint", { request: { projectPath, sessionId, label, expiresAt } }),
  listCheckpoints: (projectPath: string, sessionId?: string | null) =>
    call("list_turn_checkpoints", { request: { projectPath, sessionId: sessionId ?? null } }),
  diffCheckpoint: (projectPath: string, checkpointId: string) =>
    call("diff_turn_checkpoint", { request: { projectPath, checkpointId } }),
  readCheckpointFile: (projectPath: string, checkpointId: string, path: string) =>
    call("read_turn_checkpoint_file", { request: { projectPath, checkpointId, path } }),
  restoreCheckpoint: (projectPath: string, checkpointId: string, paths: string[] | null) =>
    call("restore_turn_checkpoint", { request: { projectPath, checkpointId, paths } }),
  getPolicy: (projectPath: string) => call("get_permission_policy", { request: { projectPath } }),
  savePolicy: (projectPath: string, policy: PermissionPolicy, loaded?: PermissionPolicy) =>
    call("save_permission_policy", { request: { projectPath, policy, loaded } }),

  startAgent: (request: StartSessionRequest) => call("start_vund_session", { request }),
  stopAgent: (runtimeGeneration: number) => call("stop_vund_session", { runtimeGeneration }),
  cancelAgentStartup: (requestId: string) => call("cancel_vund_startup", { requestId }),
  writeFrame: (runtimeGeneration: number, frame: Record<string, unknown>) =>
    call("write_vund_frame", { frame, runtimeGeneration }),
  // A prompt that is an agent command ("/studio-goal pause …"): no turn of
  // the conversation, so no checkpoint and no stored message.
  agentCommand: (runtimeGeneration: number, message: string, id: string) =>
    call("write_vund_frame", { frame: { type: "prompt", id, message }, runtimeGeneration }),
  listModels: (binary?: string | null) => call("list_vund_models", { binary: binaryArg(binary) }),
  probeAgent: (binary?: string | null) => call("probe_vund", { binary: binaryArg(binary) }),
  readDroppedFile: (path: string) => call("read_dropped_prompt_file", { path }),
  historyPage: (runtimeGeneration: number, cursor: string | null, blob: string | null) =>
    call("read_vund_history_page", { runtimeGeneration, cursor, blob }),
  memorySettings: (binary: string | null, legacyExplicitChoice: boolean) =>
    call("get_vund_memory_settings", { binary: binaryArg(binary), legacyExplicitChoice }),
  setMemoryBackend: (binary: string | null, backend: MemoryBackend) => call("set_vund_memory_backend", { binary: binaryArg(binary), backend }),
  setHindsightUrl: (binary: string | null, url: string) => call("set_vund_hindsight_url", { binary: binaryArg(binary), url }),
  testHindsight: (binary: string | null, url: string) => call("test_vund_hindsight", { binary: binaryArg(binary), url }),
  summarize: (request: HistorySummaryRequest) => call("summarize_conversation_history", { request }),

  listFiles: (root: string, relativePath: string | null) => call("list_project_files", { root, relativePath }),
  readFile: (root: string, relativePath: string) => call("read_project_file", { root, relativePath }),
  writeFile: (root: string, relativePath: string, text: string, expected?: string) =>
    call("write_project_file", { root, relativePath, text, expected }),
  renameEntry: (root: string, relativePath: string, newName: string) => call("rename_project_entry", { root, relativePath, newName }),
  deleteEntry: (root: string, relativePath: string, recursive: boolean) =>
    call("delete_project_entry", { root, relativePath, recursive }),
  openFile: (root: string, relativePath: string) => call("open_project_file", { root, relativePath }),
  showInFolder: (root: string, relativePath: string | null) => call("open_project_location", { root, relativePath }),
  gitContext: (root: string) => call("get_git_context", { root }),
  gitStatus: (projectPath: string) => gitAction({ projectPath, action: "status" }),
  gitInit: (projectPath: string) => gitAction({ projectPath, action: "init" }),
  gitStage: (projectPath: string, paths: string[]) => gitAction({ projectPath, action: "stage", paths }),
  gitUnstage: (projectPath: string, paths: string[]) => gitAction({ projectPath, action: "unstage", paths }),
  gitDiscard: (projectPath: string, paths: string[]) => gitAction({ projectPath, action: "discard", paths }),
  gitCommit: (projectPath: string, message: string) => gitAction({ projectPath, action: "commit", message }),
  gitSwitch: (projectPath: string, branch: string, create: boolean) => gitAction({ projectPath, action: "switch", branch, create }),
  gitBranches: (projectPath: string) => gitAction({ projectPath, action: "branches" }),
  gitLog: (projectPath: string, limit: number) => gitAction({ projectPath, action: "log", limit }),
  gitShow: (projectPath: string, ref: string, path: string) => gitAction({ projectPath, action: "show", ref, path }),
  terminalOpen: (cwd: string, cols: number, rows: number) => call("terminal_open", { request: { cwd, cols, rows } }),
  terminalWrite: (id: string, data: string) => call("terminal_write", { request: { id, data } }),
  terminalResize: (id: string, cols: number, rows: number) => call("terminal_resize", { request: { id, cols, rows } }),
  terminalClose: (id: string) => call("terminal_close", { request: { id } }),
  diagnostics: (projectPath: string, files?: string[] | null) =>
    call("check_project_diagnostics", { request: { projectPath, files: files ?? null } }),
  templates: (projectPath: string) => call("get_project_commands", { request: { projectPath } }),
  saveTemplates: (projectPath: string, commands: unknown, loaded?: ProjectCommandsDocument) =>
    call("save_project_commands", { request: { projectPath, commands, loaded } }),
  directTools: (binary: string | null) => call("list_direct_tools", { binary: binaryArg(binary) }),
  openDirectTool: (id: string, cwd: string | null, binary: string | null) =>
    call("open_direct_tool", { id, cwd, binary: binaryArg(binary) }),
};

// The error text of a failed call, as the native side wrote it.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

// Frame writes whose text says the frame never reached the agent.
export function frameNotSent(error: unknown): boolean {
  return hasErrorCode(errorText(error), "vund_not_sent");
}
