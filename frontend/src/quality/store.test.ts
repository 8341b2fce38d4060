// An approval ticked and not saved belongs to its project: another project
// shown meanwhile (another session opened) neither drops it nor takes it,
// it is named among the unsaved work, and it is back when its project is.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { QualityConfig } from "../client/quality_types";
import { busy, enabled, loadQuality, picked, qualityConfig, saveQuality, unsavedQuality } from "./store";

const offered = (...names: string[]) => names.map((name) => ({ name, command: `run ${name}` }));
const configs: Record<string, QualityConfig> = {
  "/a": { enabled: false, checks: [], availableChecks: offered("lint", "test") },
  "/b": { enabled: true, checks: offered("build"), availableChecks: offered("build") },
  "/c": { enabled: false, checks: [], availableChecks: offered("lint") },
};
let saved: unknown[] = [];

function answering(): void {
  useBridge({
    invoke: async (cmd, args) => {
      const request = (args as { request: { projectPath: string; enabled?: boolean; checks?: unknown } }).request;
      if (cmd === "quality_set_config") {
        saved.push(request);
        configs[request.projectPath] = { ...configs[request.projectPath], enabled: request.enabled!, checks: request.checks as QualityConfig["checks"] };
      } else if (cmd !== "quality_get_config") throw new Error("unexpected " + cmd);
      return configs[request.projectPath];
    },
    listen: async () => () => {},
  });
}

afterEach(() => useBridge(null));

it("keeps each project's unsaved approval through another project shown", async () => {
  answering();
  await loadQuality("/a");
  enabled.value = true;
  picked.value = ["test"];
  const shownB = loadQuality("/b");
  expect(unsavedQuality()).toEqual(["/a"]);
  await shownB;
  expect([enabled.value, picked.value]).toEqual([true, ["build"]]);
  picked.value = [];
  expect(unsavedQuality().sort()).toEqual(["/a", "/b"]);
  await loadQuality("/a");
  expect(qualityConfig.value?.availableChecks).toEqual(offered("lint", "test"));
  expect([enabled.value, picked.value]).toEqual([true, ["test"]]);
  await saveQuality("/a");
  expect(saved).toEqual([{ projectPath: "/a", enabled: true, checks: offered("test") }]);
  expect(unsavedQuality()).toEqual(["/b"]);
  await loadQuality("/b");
  expect([enabled.value, picked.value]).toEqual([true, []]);
  picked.value = ["build"];
  expect(unsavedQuality()).toEqual([]);
});

it("settles a kept approval with the save that answers after another project is shown", async () => {
  answering();
  await loadQuality("/c");
  enabled.value = true;
  const save = saveQuality("/c");
  const shownA = loadQuality("/a");
  expect(unsavedQuality()).toEqual(["/c"]);
  await Promise.all([save, shownA]);
  expect(unsavedQuality()).toEqual([]);
  expect(qualityConfig.value?.availableChecks).toEqual(offered("lint", "test"));
});

// The page is busy with the read of the project on screen: an earlier
// project's read answering meanwhile gave back Aprovar before this one's
// approval was in.
it("stays busy until the read of the project shown answers", async () => {
  const answers = new Map<string, () => void>();
  useBridge({
    invoke: (_cmd, args) => {
      const path = (args as { request: { projectPath: string } }).request.projectPath;
      return new Promise((resolve) => answers.set(path, () => resolve(configs[path])));
    },
    listen: async () => () => {},
  });
  const shownA = loadQuality("/a");
  const shownB = loadQuality("/b");
  answers.get("/a")!();
  await shownA;
  expect(busy.value).toBe("config");
  answers.get("/b")!();
  await shownB;
  expect([busy.value, qualityConfig.value]).toEqual([null, configs["/b"]]);
});
