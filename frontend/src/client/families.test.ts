import { afterEach, describe, expect, it } from "vitest";
import { useBridge, type BridgeEvent } from "./bridge";
import { installerApi, installerEvents } from "./installer";
import { inventoryApi } from "./inventory";
import { mcpApi } from "./mcp";
import { memoryApi } from "./memory";
import { routingApi, routingEvents } from "./routing";
import { skillsApi } from "./skills";

const calls: { cmd: string; args: unknown }[] = [];
const listeners = new Map<string, (event: BridgeEvent) => void>();

function bridge(): void {
  calls.length = 0;
  useBridge({
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return Promise.resolve(null);
    },
    listen(event, handler) {
      listeners.set(event, handler);
      return Promise.resolve(() => listeners.delete(event));
    },
  });
}

afterEach(() => useBridge(null));

const target = { binary: null, scope: "user" as const, projectPath: null };

describe("command families on the wire", () => {
  const table: [string, () => Promise<unknown>, string, unknown][] = [
    ["import for a project", () => inventoryApi.importSessions("p1", ["/x"]), "import_vund_sessions", { projectId: "p1", extraRoots: ["/x"] }],
    ["import for all", () => inventoryApi.syncAllSessions(), "sync_all_vund_sessions", { extraRoots: [] }],
    ["inventory", () => inventoryApi.projectInventory(null), "get_project_inventory", { roots: null }],
    ["memory status, blank binary", () => memoryApi.status("  "), "get_memory_explorer_status", { binary: null }],
    ["memory projects", () => memoryApi.projects("/v", " ", 0, 50), "list_memory_projects", { binary: "/v", query: null, offset: 0, limit: 50 }],
    [
      "timeline after a cursor",
      () => memoryApi.timeline("", "a".repeat(64), { sourceUpdatedAt: 5, threadId: "t" }, 50),
      "list_memory_timeline",
      { binary: null, projectId: "a".repeat(64), beforeSourceUpdatedAt: 5, beforeThreadId: "t", limit: 50, includePreview: true },
    ],
    ["memory record", () => memoryApi.readRecord("", "p", "t"), "read_memory_timeline_record", { binary: null, projectId: "p", threadId: "t" }],
    ["mcp list", () => mcpApi.list(null, "/p"), "list_mcp_servers", { request: { binary: null, projectPath: "/p" } }],
    [
      "mcp enable",
      () => mcpApi.setEnabled({ binary: null, scope: "user", projectPath: null, name: "fs" }, false),
      "set_mcp_server_enabled",
      { request: { binary: null, scope: "user", projectPath: null, name: "fs", enabled: false } },
    ],
    [
      "mcp import",
      () => mcpApi.importServers({ sourcePath: "/c.toml", binary: null, scope: "user", projectPath: null }, ["a"]),
      "import_external_mcp_servers",
      { request: { sourcePath: "/c.toml", binary: null, scope: "user", projectPath: null, names: ["a"] } },
    ],
    ["skills list", () => skillsApi.list(null, null), "list_vund_skills", { request: { binary: null, projectPath: null } }],
    ["skill enable", () => skillsApi.setEnabled(target, "x", true), "set_vund_skill_enabled", { request: { ...target, folderName: "x", enabled: true } }],
    ["skill preview", () => skillsApi.preview(target, "/pack"), "preview_skill_import", { request: { ...target, sourcePath: "/pack" } }],
    ["skill rollback", () => skillsApi.rollback(target, "x"), "rollback_vund_skill", { request: { ...target, folderName: "x" } }],
    ["carried pack", () => skillsApi.prepareBuiltinPack(), "prepare_builtin_hadro_skill_pack", {}],
    ["install the agent", () => installerApi.installAgent(), "install_vund", {}],
    ["cancel a download", () => installerApi.cancelUpdate("r1"), "cancel_app_update", { requestId: "r1" }],
    ["set up Vovo", () => routingApi.installVovo(), "install_vovo", {}],
    [
      "classify locally",
      () => routingApi.classify(" oi ", "vovo-local"),
      "classify_auto_prompt",
      { request: { prompt: " oi ", confidenceThreshold: null, classifierMode: "vovo-local" } },
    ],
    ["save the key", () => routingApi.saveKey("sk"), "save_auto_router_key", { request: { key: "sk" } }],
    ["rankings if stale", () => routingApi.benchmarks("if-stale"), "get_auto_router_benchmarks", { request: { refresh: "if-stale" } }],
  ];
  it.each(table)("%s", async (_name, run, cmd, args) => {
    bridge();
    await run();
    expect(calls).toEqual([{ cmd, args }]);
  });

  it("delivers the classifier's set-up progress", async () => {
    bridge();
    const seen: unknown[] = [];
    await routingEvents.on("tarvo://vovo-progress", (p) => seen.push(p.message));
    listeners.get("tarvo://vovo-progress")!({ event: "tarvo://vovo-progress", id: 1, payload: { at: 1, stage: "package-install", status: "running", message: "m" } });
    expect(seen).toEqual(["m"]);
  });

  it("delivers the installer's progress", async () => {
    bridge();
    const seen: unknown[] = [];
    await installerEvents.on("vund://install-progress", (p) => seen.push(p));
    listeners.get("vund://install-progress")!({ event: "vund://install-progress", id: 1, payload: { stage: "done" } });
    expect(seen).toEqual([{ stage: "done" }]);
  });
});
