// The manager's lists of the project picked (MCP servers, skills, pipeline
// programs) show only that project's: a list asked for under the project
// picked before, that comes after, is dropped, and a list of the one picked
// before is no longer shown (its rows' actions would go to the new one)
// while the new one's is read.
import { afterEach, beforeEach, expect, it } from "vitest";
import type { Signal } from "@preact/signals";
import { useBridge } from "../client/bridge";
import { managerProject } from "../state/manager";
import { loadServers, newMcpStore } from "./mcp_store";
import { loadPrograms, newPipelinesStore } from "./pipelines_store";
import { loadSkills, newSkillsStore } from "./skills_store";

// Each list waits for the test to answer it; its answer names its project.
let calls: { cmd: string; project: string; answer: () => void }[] = [];

beforeEach(() => {
  calls = [];
  useBridge({
    invoke: (cmd, args) =>
      new Promise((resolve) => {
        const project = String((args as { request?: { projectPath?: string } }).request?.projectPath ?? (args as { projectPath?: string }).projectPath);
        calls.push({ cmd, project, answer: () => resolve({ listedFor: project }) });
      }),
    listen: async () => () => {},
  });
});

afterEach(() => {
  useBridge(null);
  managerProject.value = null;
});

const answer = async (project: string) => {
  for (const c of calls.filter((c) => c.project === project)) c.answer();
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

const lists: [string, () => { load: (folder: string) => Promise<void>; shown: Signal<unknown>; failure: Signal<string | null> }][] = [
  ["MCP servers", () => { const s = newMcpStore(); return { load: (f) => loadServers(s, f), shown: s.snapshot, failure: s.error }; }],
  ["skills", () => { const s = newSkillsStore(); return { load: (f) => loadSkills(s, f), shown: s.skills, failure: s.error }; }],
  ["pipeline programs", () => { const s = newPipelinesStore(); return { load: (f) => loadPrograms(s, f), shown: s.programs, failure: s.error }; }],
];

for (const [name, make] of lists) {
  it(`drops the ${name} of the project picked before`, async () => {
    const { load, shown } = make();
    managerProject.value = "/antes";
    void load("/antes");
    managerProject.value = "/depois";
    void load("/depois");
    await answer("/depois");
    await answer("/antes");
    expect(shown.value).toEqual({ listedFor: "/depois" });
  });

  it(`shows no ${name} of the project picked before while the new one's are read`, async () => {
    const { load, shown } = make();
    managerProject.value = "/antes";
    void load("/antes");
    await answer("/antes");
    expect(shown.value).toEqual({ listedFor: "/antes" });
    managerProject.value = "/depois";
    void load("/depois");
    await Promise.resolve();
    expect(shown.value).toBeNull();
  });

  // Each change of a row (two rows toggled one after the other) lists the
  // project again: the older list, or its failure, coming last is not shown.
  it.each([
    ["list", { read: "antes" }, null],
    ["failure", "A configuração não pôde ser lida.", null],
  ])(`keeps the newer ${name} when an older %s of the same project comes last`, async (_, older, error) => {
    const pending: ((o: unknown) => void)[] = [];
    useBridge({
      invoke: (cmd) =>
        cmd === "list_external_skills" ? Promise.resolve(null) : new Promise((resolve, reject) => pending.push((o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)))),
      listen: async () => () => {},
    });
    const { load, shown, failure } = make();
    managerProject.value = "/p";
    const first = load("/p");
    const second = load("/p");
    pending[1]({ read: "depois" });
    await second;
    pending[0](older);
    await first;
    expect(shown.value).toEqual({ read: "depois" });
    expect(failure.value).toBe(error);
  });
}
