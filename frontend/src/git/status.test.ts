import { describe, expect, it } from "vitest";
import type { GitStatus } from "../client/types";
import { branchLine, groupPaths, groupStatus } from "./status";

const status = (files: GitStatus["files"], extra: Partial<GitStatus> = {}): GitStatus => ({
  root: "/r",
  isRepository: true,
  branch: "main",
  upstream: null,
  ahead: 0,
  behind: 0,
  files,
  ...extra,
});

describe("groupStatus", () => {
  it("sorts files into git's groups, a file staged and changed again standing in both", () => {
    const groups = groupStatus(
      status([
        { path: "a.ts", index: "modified", worktree: "modified" },
        { path: "b.ts", index: null, worktree: "deleted" },
        { path: "n.md", index: null, worktree: "untracked" },
        { path: "c.ts", index: "conflict", worktree: "conflict" },
        { path: "new.ts", index: "renamed", worktree: null, from: "old.ts" },
      ]),
    );
    expect(groups.map((g) => [g.id, g.rows.map((r) => `${r.path}:${r.reading}${r.from ? `<${r.from}` : ""}`)])).toEqual([
      ["conflicts", ["c.ts:conflict"]],
      ["staged", ["a.ts:modified", "new.ts:renamed<old.ts"]],
      ["changes", ["a.ts:modified", "b.ts:deleted"]],
      ["untracked", ["n.md:untracked"]],
    ]);
  });

  it("leaves out empty groups and keeps keys unique over 1,000 files", () => {
    const files = Array.from({ length: 1000 }, (_, i) => ({ path: `f${i}.ts`, index: null, worktree: "modified" as const }));
    const groups = groupStatus(status(files));
    expect(groups.map((g) => g.id)).toEqual(["changes"]);
    expect(new Set(groups[0].rows.map((r) => r.key)).size).toBe(1000);
    expect(groupPaths(groups[0])).toHaveLength(1000);
  });
});

describe("branchLine", () => {
  it.each([
    [{}, "main"],
    [{ upstream: "origin/main", ahead: 2, behind: 1 }, "main → origin/main ↑2 ↓1"],
    [{ branch: null }, "(sem branch)"],
  ])("%o reads %s", (extra, text) => expect(branchLine(status([], extra as Partial<GitStatus>))).toBe(text));
});
