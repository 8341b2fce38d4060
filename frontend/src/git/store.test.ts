import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { notices } from "../state/app";
import { projectChanges } from "../state/workspace";
import { commit, commitMessage, discardChanges, loadStatus, newGitStore, showLog, stagePaths, switchBranch, type GitStore } from "./store";

// A bridge whose git actions all fail, as one that git applied only in part.
function failingGit(): void {
  useBridge({
    invoke: (_cmd, args) => {
      const action = (args?.request as { action: string }).action;
      return Promise.reject(new Error(`git ${action} falhou.`));
    },
    listen: () => Promise.resolve(() => undefined),
  });
}

afterEach(() => {
  useBridge(null);
  notices.value = [];
});

const cases: { name: string; action: string; run: (store: GitStore) => Promise<unknown> }[] = [
  { name: "stage", action: "stage", run: (s) => stagePaths(s, "/p", ["a.txt", "b.txt"], true) },
  { name: "unstage", action: "unstage", run: (s) => stagePaths(s, "/p", ["a.txt"], false) },
  { name: "discard", action: "discard", run: (s) => discardChanges(s, "/p", ["a.txt"]) },
  { name: "switch", action: "switch", run: (s) => switchBranch(s, "/p", "feature", false) },
  { name: "commit", action: "commit", run: (s) => commit(s, "/p") },
];

describe("a failed git action", () => {
  it.each(cases)("($name) has the project read again and keeps its error shown", async ({ action, run }) => {
    failingGit();
    commitMessage("/p").value = "mensagem";
    const store = newGitStore();
    const before = projectChanges.value;
    await run(store);
    expect(projectChanges.value).toBe(before + 1);
    expect(notices.value.map((n) => n.text)).toContain(`git ${action} falhou.`);
    expect(store.busy.value).toBe(false);
    expect(commitMessage("/p").value).toBe("mensagem");
  });
});

// Each change the panel makes reads the status again: two reads overlap when
// the paths are staged one after another, and the first one's answer (from
// before the second path was staged), or its failure, coming last is older
// than what is shown.
describe("overlapping status reads", () => {
  const LOCKED = "fatal: Unable to create '/p/.git/index.lock': File exists.";
  const cases: [string, unknown, unknown, string | null][] = [
    ["an older status", { staged: ["a.txt", "b.txt"] }, { staged: ["a.txt"] }, null],
    ["an older failure", { staged: ["a.txt", "b.txt"] }, LOCKED, null],
  ];
  it.each(cases)("%s coming last does not land", async (_, newer, older, failure) => {
    const pending: ((o: unknown) => void)[] = [];
    useBridge({
      invoke: () => new Promise((resolve, reject) => pending.push((o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)))),
      listen: () => Promise.resolve(() => undefined),
    });
    const store = newGitStore();
    store.folder = "/p";
    const first = loadStatus(store, "/p");
    const second = loadStatus(store, "/p");
    pending[1](newer);
    await second;
    pending[0](older);
    await first;
    expect(store.status.value).toEqual(newer);
    expect(store.failure.value).toBe(failure);
  });
});

// With the log shown, each change reads it again after the status (two
// commits one after the other): the older log coming last lacked the newer
// commit.
it("an older log coming last does not land", async () => {
  const pending: ((o: unknown) => void)[] = [];
  useBridge({
    invoke: () => new Promise((resolve) => pending.push(resolve)),
    listen: () => Promise.resolve(() => undefined),
  });
  const store = newGitStore();
  store.folder = "/p";
  const tick = () => new Promise((r) => setTimeout(r, 0));
  showLog(store, "/p");
  showLog(store, "/p");
  pending[1]([{ sha: "b" }, { sha: "a" }]);
  await tick();
  pending[0]([{ sha: "a" }]);
  await tick();
  expect(store.log.value).toEqual([{ sha: "b" }, { sha: "a" }]);
});
