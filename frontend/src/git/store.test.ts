import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { notices } from "../state/app";
import { projectChanges } from "../state/workspace";
import { commit, commitMessage, discardChanges, newGitStore, stagePaths, switchBranch, type GitStore } from "./store";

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
