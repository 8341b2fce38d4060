// An import goes where its preview said it would: to the scope and project
// it was previewed for, from the source previewed, whatever is picked or
// typed between the preview and the import. A pipeline program imported
// into a project not shown is not put in the list shown.
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { managerProject } from "../state/manager";
import { newMcpImport, previewMcpImport, runMcpImport } from "./mcp_store";
import { importProgram, loadPrograms, newPipelinesStore, previewProgram } from "./pipelines_store";
import { newSkillImport, previewImport, runImport } from "./skills_store";

let requests: { cmd: string; request: Record<string, unknown> }[] = [];
const ANSWERS: Record<string, unknown> = {
  preview_pipeline_import: {
    sourcePath: "/fonte/p.json",
    targetPath: "/antes/.vund/pipelines",
    sourceHash: "h",
    candidates: [{ id: "p", name: "p", description: "", steps: 1, compatibility: "compatible", compatible: true, warning: null, errors: [], warnings: [], alreadyInstalled: false }],
  },
  import_pipeline_program: { imported: ["p"], skipped: [], targetPath: "/antes/.vund/pipelines", programPath: null },
  list_pipeline_programs: [],
  preview_skill_import: { sourcePath: "/fonte", candidates: [{ folderName: "s", name: "s", compatible: true, updateStatus: "new", sha256: "h" }] },
  import_skills: { imported: ["s"], skipped: [], updated: [] },
  preview_external_mcp_import: { candidates: [{ name: "m", compatible: true, alreadyExists: false }] },
  import_external_mcp_servers: { imported: ["m"], skipped: [], configPath: "/antes/.vund/mcp.json" },
};

beforeEach(() => {
  requests = [];
  useBridge({
    invoke: async (cmd, args) => {
      requests.push({ cmd, request: (args as { request: Record<string, unknown> }).request });
      return ANSWERS[cmd] ?? null;
    },
    listen: async () => () => {},
  });
  managerProject.value = "/antes";
});

afterEach(() => {
  useBridge(null);
  managerProject.value = null;
});

const sent = (cmd: string) => requests.find((r) => r.cmd === cmd)!.request;
const where = (request: Record<string, unknown>) => [request.scope, request.projectPath];

it("imports a pipeline program where its preview was", async () => {
  const store = newPipelinesStore();
  store.scope.value = "project";
  store.source.value = "/fonte/p.json";
  await previewProgram(store);
  managerProject.value = "/depois";
  store.scope.value = "user";
  await loadPrograms(store, "/depois");
  expect(await importProgram(store)).toBe(true);
  expect(where(sent("import_pipeline_program"))).toEqual(["project", "/antes"]);
  expect(store.programs.value).toEqual([]);
});

it("imports skills where their preview was", async () => {
  const imp = newSkillImport("/fonte");
  imp.scope.value = "project";
  await previewImport(imp);
  managerProject.value = "/depois";
  imp.scope.value = "user";
  expect(await runImport(imp)).toBe(true);
  expect(where(sent("import_skills"))).toEqual(["project", "/antes"]);
});

it("imports MCP servers where and from what their preview was", async () => {
  const imp = newMcpImport();
  imp.scope.value = "project";
  imp.source.value = "/fonte/mcp.json";
  await previewMcpImport(imp);
  managerProject.value = "/depois";
  imp.scope.value = "user";
  imp.source.value = "/outra/fonte.json";
  expect(await runMcpImport(imp)).toBe(true);
  const request = sent("import_external_mcp_servers");
  expect([...where(request), request.sourcePath]).toEqual(["project", "/antes", "/fonte/mcp.json"]);
});
