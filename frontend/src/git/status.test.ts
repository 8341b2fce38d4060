import { describe, expect, it } from "vitest";
import type { GitStatus } from "../client/git_types";
import { branchLine, groupPaths, groupStatus, logHasMore, logLimitHolding, nextLogLimit, statusList } from "./status";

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

describe("statusList", () => {
  it("puts each group's heading before its files, keys unique across groups", () => {
    const rows = statusList(groupStatus(status([{ path: "a.ts", index: "modified", worktree: "modified" }])));
    expect(rows.map((r) => (r.kind === "group" ? `#${r.group.id}` : r.row.path))).toEqual(["#staged", "a.ts", "#changes", "a.ts"]);
    expect(new Set(rows.map((r) => r.key)).size).toBe(4);
  });
});

describe("the log's pages", () => {
  it.each([
    [null, 30, false],
    [12, 30, false],
    [30, 30, true],
    [200, 200, false],
  ])("%s shown of %s: more %s", (shown, limit, more) => expect(logHasMore(shown, limit)).toBe(more));

  it("grows by a page up to the limit", () => {
    expect([30, 180, 190].map(nextLogLimit)).toEqual([60, 200, 200]);
  });

  it("shows as many pages as reach a commit", () => {
    expect([0, 29, 30, 59, 199].map(logLimitHolding)).toEqual([30, 30, 60, 60, 200]);
  });
});
