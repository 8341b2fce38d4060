import { afterEach, describe, expect, it } from "vitest";
import { useBridge, type BridgeEvent } from "./bridge";
import { graphifyApi } from "./graphify";
import { browserApi } from "./browser";
import { builderApi } from "./builder";
import { installerApi, installerEvents } from "./installer";
import { integrationsApi } from "./integrations";
import { inventoryApi } from "./inventory";
import { mcpApi } from "./mcp";
import { graphApi } from "./graph";
import { memoryApi } from "./memory";
import { pipelinesApi } from "./pipelines";
import { qualityApi } from "./quality";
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

// Each family call and the command and arguments it puts on the wire.
const table: [string, () => Promise<unknown>, string, unknown][] = [
  ["browser navigate", () => browserApi.navigate("/p", "https://example.com/"), "managed_browser_action", { root: "/p", action: "navigate", args: { url: "https://example.com/" } }],
  ["browser snapshot", () => browserApi.snapshot("/p"), "managed_browser_action", { root: "/p", action: "snapshot" }],
  ["browser click at", () => browserApi.clickAt("/p", 10, 20), "managed_browser_action", { root: "/p", action: "click", args: { x: 10, y: 20 } }],
  ["browser press shift", () => browserApi.press("/p", "Tab", true), "managed_browser_action", { root: "/p", action: "press", args: { key: "Tab", shift: true } }],
  ["browser stop", () => browserApi.stop("/p"), "managed_browser_action", { root: "/p", action: "stop" }],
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
  ["graph overview", () => graphApi.overview("/p"), "query_graphify_graph", { projectPath: "/p", query: null, nodeId: null, community: null, limit: null }],
  ["graph search", () => graphApi.search("/p", "auth", 20), "query_graphify_graph", { projectPath: "/p", query: "auth", nodeId: null, community: null, limit: 20 }],
  ["graph community", () => graphApi.community("/p", -1), "query_graphify_graph", { projectPath: "/p", query: null, nodeId: null, community: -1, limit: null }],
  ["graph node", () => graphApi.neighborhood("/p", "7"), "query_graphify_graph", { projectPath: "/p", query: null, nodeId: "7", community: null, limit: null }],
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
  ["pipelines list", () => pipelinesApi.list(null, "/p"), "list_pipeline_programs", { request: { binary: null, scope: null, projectPath: "/p" } }],
  [
    "pipeline import with the preview's hash",
    () => pipelinesApi.importProgram(target, "/p.json", "ab"),
    "import_pipeline_program",
    { request: { ...target, sourcePath: "/p.json", expectedSourceHash: "ab" } },
  ],
  ["pipeline removal", () => pipelinesApi.remove(target, "x"), "remove_pipeline_program", { request: { ...target, programId: "x" } }],
  ["quality config", () => qualityApi.config("/p"), "quality_get_config", { request: { projectPath: "/p" } }],
  [
    "quality approval",
    () => qualityApi.saveConfig("/p", true, [{ name: "test", command: "test: vitest" }]),
    "quality_set_config",
    { request: { projectPath: "/p", enabled: true, checks: [{ name: "test", command: "test: vitest" }] } },
  ],
  ["quality run", () => qualityApi.run("/p"), "quality_run", { request: { projectPath: "/p" } }],
  [
    "metrics run, always confirmed by the page's dialog",
    () => qualityApi.metrics("/p", "/v/bin/python"),
    "quality_metrics_run",
    { request: { projectPath: "/p", pythonPath: "/v/bin/python", approved: true } },
  ],
  ["skills list", () => skillsApi.list(null, null), "list_vund_skills", { request: { binary: null, projectPath: null } }],
  ["skill enable", () => skillsApi.setEnabled(target, "x", true), "set_vund_skill_enabled", { request: { ...target, folderName: "x", enabled: true } }],
  ["skill preview", () => skillsApi.preview(target, "/pack"), "preview_skill_import", { request: { ...target, sourcePath: "/pack" } }],
  ["skill rollback", () => skillsApi.rollback(target, "x"), "rollback_vund_skill", { request: { ...target, folderName: "x" } }],
  ["carried pack", () => skillsApi.prepareBuiltinPack(), "prepare_builtin_hadro_skill_pack", {}],
  ["install the agent", () => installerApi.installAgent(), "install_vund", {}],
  ["cancel a download", () => installerApi.cancelUpdate("r1"), "cancel_app_update", { requestId: "r1" }],
  ["rtk status", () => integrationsApi.rtkStatus(), "get_rtk_status", {}],
  ["rtk connect", () => integrationsApi.connectRtk("r2"), "configure_rtk_for_vund", { requestId: "r2" }],
  ["rtk install", () => integrationsApi.installRtk("r3", true), "install_rtk", { requestId: "r3", update: true }],
  ["integration cancel", () => integrationsApi.cancel("uv", "r4"), "cancel_optional_integration", { requestId: "r4", kind: "uv" }],
  ["graphify status", () => graphifyApi.status("/p"), "get_graphify_status", { projectPath: "/p" }],
  ["graphify set-up", () => graphifyApi.setup("/p", "r1"), "setup_graphify_project", { projectPath: "/p", requestId: "r1" }],
  ["graphify cancel", () => graphifyApi.cancelSetup("r1"), "cancel_graphify_setup", { requestId: "r1" }],
  ["graphify preset", () => graphifyApi.mcpPreset("/p"), "get_graphify_mcp_preset", { projectPath: "/p" }],
  ["run a batch", () => builderApi.run({ goalId: "g1", requestedAt: 5, cwd: "/p" }), "run_parallel_builder_batch", { request: { goalId: "g1", requestedAt: 5, cwd: "/p" } }],
  ["batch progress", () => builderApi.progress({ goalId: "g1", requestedAt: 5 }), "get_parallel_builder_progress", { goalId: "g1", requestedAt: 5 }],
  ["cancel a batch", () => builderApi.cancel({ goalId: "g1", requestedAt: 5 }), "cancel_parallel_builder_batch", { goalId: "g1", requestedAt: 5 }],
  ["batch receipt", () => builderApi.receipt({ goalId: "g1", requestedAt: 5 }), "get_parallel_builder_batch_receipt", { goalId: "g1", requestedAt: 5 }],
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

describe("command families on the wire", () => {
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
