import { afterEach, describe, expect, it } from "vitest";
import { api, CommandError, errorText, events, frameNotSent, parseModelCatalog } from "./api";
import { useBridge, type BridgeEvent } from "./bridge";

interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

function fakeBridge(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  const listeners = new Map<string, (event: BridgeEvent) => void>();
  useBridge({
    invoke(cmd, args) {
      calls.push({ cmd, args });
      try {
        return Promise.resolve(answer({ cmd, args }));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      listeners.set(event, handler);
      return Promise.resolve(() => listeners.delete(event));
    },
  });
  return { calls, listeners };
}

afterEach(() => useBridge(null));

describe("commands", () => {
  const table: { name: string; run: () => Promise<unknown>; cmd: string; args: unknown }[] = [
    { name: "list_catalog", run: () => api.listCatalog({ query: "x" }), cmd: "list_catalog", args: { request: { query: "x" } } },
    { name: "ensure_default_project", run: () => api.ensureDefaultProject(), cmd: "ensure_default_project", args: {} },
    { name: "create_project", run: () => api.createProject("P", "/p"), cmd: "create_project", args: { request: { name: "P", folderPath: "/p", createFolder: false } } },
    { name: "create_session", run: () => api.createSession("p1"), cmd: "create_session", args: { request: { projectId: "p1", title: null } } },
    { name: "set_project_archived", run: () => api.setProjectArchived("p1", true), cmd: "set_project_archived", args: { projectId: "p1", archived: true } },
    { name: "delete_session_record", run: () => api.deleteSession("s1"), cmd: "delete_session_record", args: { sessionId: "s1" } },
    { name: "save_session_messages", run: () => api.saveMessages("s1", [{ role: "user" }]), cmd: "save_session_messages", args: { request: { sessionId: "s1", messages: [{ role: "user" }] } } },
    { name: "set_session_client_space", run: () => api.setSessionSpace("s1", null, true), cmd: "set_session_client_space", args: { request: { sessionId: "s1", spaceId: null, inheritProjectSpace: true } } },
    { name: "backup_catalog", run: () => api.backupCatalog("/b.sqlite3"), cmd: "backup_catalog", args: { destination: "/b.sqlite3" } },
    { name: "create_turn_checkpoint", run: () => api.createCheckpoint("/p", "s1", "olá", 99), cmd: "create_turn_checkpoint", args: { request: { projectPath: "/p", sessionId: "s1", label: "olá", expiresAt: 99 } } },
    { name: "restore_turn_checkpoint", run: () => api.restoreCheckpoint("/p", "c1", ["a.txt"]), cmd: "restore_turn_checkpoint", args: { request: { projectPath: "/p", checkpointId: "c1", paths: ["a.txt"] } } },
    { name: "start_vund_session", run: () => api.startAgent({ cwd: "/p", requestId: "r" }), cmd: "start_vund_session", args: { request: { cwd: "/p", requestId: "r" } } },
    { name: "write_vund_frame", run: () => api.writeFrame(4, { type: "prompt", message: "oi" }), cmd: "write_vund_frame", args: { frame: { type: "prompt", message: "oi" }, runtimeGeneration: 4 } },
    {
      name: "an agent command",
      run: () => api.agentCommand(4, "/studio-goal pause --idem=k", "p1"),
      cmd: "write_vund_frame",
      args: { frame: { type: "prompt", id: "p1", message: "/studio-goal pause --idem=k" }, runtimeGeneration: 4 },
    },
    { name: "open_url", run: () => api.openInSystemBrowser("http://127.0.0.1:5173/"), cmd: "plugin:opener|open_url", args: { url: "http://127.0.0.1:5173/" } },
    { name: "stop_vund_session", run: () => api.stopAgent(4), cmd: "stop_vund_session", args: { runtimeGeneration: 4 } },
    { name: "probe_vund without a choice", run: () => api.probeAgent(""), cmd: "probe_vund", args: { binary: null } },
    { name: "read_dropped_prompt_file", run: () => api.readDroppedFile("/x.txt"), cmd: "read_dropped_prompt_file", args: { path: "/x.txt" } },
    { name: "list_project_files of the project folder", run: () => api.listFiles("/p", null), cmd: "list_project_files", args: { root: "/p", relativePath: null } },
    { name: "write_project_file", run: () => api.writeFile("/p", "a.txt", "x"), cmd: "write_project_file", args: { root: "/p", relativePath: "a.txt", text: "x" } },
    { name: "delete_project_entry", run: () => api.deleteEntry("/p", "src", true), cmd: "delete_project_entry", args: { root: "/p", relativePath: "src", recursive: true } },
    { name: "git_action stage", run: () => api.gitStage("/p", ["a.txt"]), cmd: "git_action", args: { request: { projectPath: "/p", action: "stage", paths: ["a.txt"] } } },
    { name: "git_action show", run: () => api.gitShow("/p", "HEAD", "a.txt"), cmd: "git_action", args: { request: { projectPath: "/p", action: "show", ref: "HEAD", path: "a.txt" } } },
    { name: "git_action log", run: () => api.gitLog("/p", 60), cmd: "git_action", args: { request: { projectPath: "/p", action: "log", limit: 60 } } },
    { name: "terminal_open", run: () => api.terminalOpen("/p", 80, 24), cmd: "terminal_open", args: { request: { cwd: "/p", cols: 80, rows: 24 } } },
    { name: "terminal_write", run: () => api.terminalWrite("t1", "ls\r"), cmd: "terminal_write", args: { request: { id: "t1", data: "ls\r" } } },
    { name: "check_project_diagnostics", run: () => api.diagnostics("/p"), cmd: "check_project_diagnostics", args: { request: { projectPath: "/p", files: null } } },
    { name: "save_project_commands with the sample", run: () => api.saveTemplates("/p", null), cmd: "save_project_commands", args: { request: { projectPath: "/p", commands: null } } },
    { name: "open_direct_tool", run: () => api.openDirectTool("codex", "/p", ""), cmd: "open_direct_tool", args: { id: "codex", cwd: "/p", binary: null } },
    { name: "read_vund_history_page of an image", run: () => api.historyPage(3, "c:1", "blob:x"), cmd: "read_vund_history_page", args: { runtimeGeneration: 3, cursor: "c:1", blob: "blob:x" } },
    { name: "get_vund_memory_settings", run: () => api.memorySettings("", true), cmd: "get_vund_memory_settings", args: { binary: null, legacyExplicitChoice: true } },
    { name: "summarize_conversation_history", run: () => api.summarize({ cwd: "/p", model: "a/b", prompt: "x", purpose: "summary" }), cmd: "summarize_conversation_history", args: { request: { cwd: "/p", model: "a/b", prompt: "x", purpose: "summary" } } },
  ];
  for (const row of table) {
    it(`${row.name} sends its name and argument record`, async () => {
      const { calls } = fakeBridge(() => null);
      await row.run();
      expect(calls).toEqual([{ cmd: row.cmd, args: row.args }]);
    });
  }

  it("passes the answer through", async () => {
    fakeBridge(() => ({ host: "desktop", contractVersion: 1, appVersion: "0.9.43", platform: "linux" }));
    expect((await api.hostCapabilities()).appVersion).toBe("0.9.43");
  });

  it("keeps the native error text exactly", async () => {
    fakeBridge(() => {
      throw "Projeto não encontrado.";
    });
    const failure = await api.renameProject("x", "y").catch((e) => e);
    expect(failure).toBeInstanceOf(CommandError);
    expect(errorText(failure)).toBe("Projeto não encontrado.");
    expect((failure as CommandError).command).toBe("rename_project");
  });

  it("tells frames that never reached the agent", () => {
    expect(frameNotSent(new CommandError("write_vund_frame", "VUND_NOT_SENT: o runtime desta sessão não está mais ativo; reconecte para continuar"))).toBe(true);
    expect(frameNotSent(new CommandError("write_vund_frame", "não foi possível enviar o comando ao Vund: EPIPE"))).toBe(false);
  });
});

describe("events", () => {
  it("hands the payload to the handler and unlistens", async () => {
    const { listeners } = fakeBridge(() => null);
    const seen: unknown[] = [];
    const stop = await events.on("vund://status", (status) => seen.push(status.status));
    listeners.get("vund://status")!({ event: "vund://status", id: 1, payload: { status: "ready", runtimeGeneration: 1 } });
    expect(seen).toEqual(["ready"]);
    stop();
    expect(listeners.has("vund://status")).toBe(false);
  });
});

describe("parseModelCatalog", () => {
  it("reads the models that carry an id", () => {
    expect(parseModelCatalog('{"models":[{"id":"m1","name":"Modelo 1","provider":"p"},{"name":"sem id"},"x"],"source":"f"}\n')).toEqual([
      { id: "m1", name: "Modelo 1", provider: "p" },
    ]);
    expect(parseModelCatalog('{"models":{}}')).toEqual([]);
  });
});
