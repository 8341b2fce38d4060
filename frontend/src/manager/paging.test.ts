import { describe, expect, it } from "vitest";
import type { MemoryTimelineRecord } from "../client/memory_types";
import { agentTime, appendTimeline, byCategory, emptyTimeline, fileSize, nextOffset, pageLabel, previousOffset } from "./paging";

const record = (threadId: string, at: number): MemoryTimelineRecord => ({
  projectId: "p".repeat(64),
  threadId,
  sourceKind: "cli",
  sourceUpdatedAt: at,
  generatedAt: at,
  rolloutSlug: null,
  preview: threadId,
  hasMoreContent: false,
});

describe("memory paging", () => {
  it("moves between offset pages", () => {
    const page = { offset: 50, limit: 50, total: 120, hasMore: true };
    expect(pageLabel(page, 50)).toBe("51–100 de 120");
    expect(previousOffset(page)).toBe(0);
    expect(nextOffset(page)).toBe(100);
    expect(nextOffset({ ...page, offset: 100, hasMore: false })).toBeNull();
    expect(previousOffset({ ...page, offset: 0 })).toBeNull();
    expect(pageLabel({ offset: 0, limit: 50, total: 0, hasMore: false }, 0)).toBe("Nada encontrado.");
  });

  it("appends keyset pages and keeps the cursor of the last", () => {
    let t = appendTimeline(emptyTimeline, { records: [record("b", 9), record("a", 9)], nextCursor: { sourceUpdatedAt: 9, threadId: "a" }, hasMore: true });
    expect(t.cursor).toEqual({ sourceUpdatedAt: 9, threadId: "a" });
    t = appendTimeline(t, { records: [record("a", 9), record("z", 3)], nextCursor: null, hasMore: false });
    expect(t.records.map((r) => r.threadId)).toEqual(["b", "a", "z"]);
    expect(t.hasMore).toBe(false);
    expect(t.cursor).toBeNull();
  });

  it("groups files by category in a fixed order", () => {
    const files = [
      { relativePath: "x.md", category: "memory-file" },
      { relativePath: "memory.md", category: "project-memory" },
      { relativePath: "skills/a.md", category: "skill" },
      { relativePath: "y.md", category: "memory-file" },
    ];
    expect(byCategory(files).map(([c, f]) => [c, f.map((x) => x.relativePath)])).toEqual([
      ["project-memory", ["memory.md"]],
      ["skill", ["skills/a.md"]],
      ["memory-file", ["x.md", "y.md"]],
    ]);
  });

  it("formats sizes and shows odd times as numbers", () => {
    expect(fileSize(10)).toBe("10 B");
    expect(fileSize(2048)).toBe("2.0 KiB");
    expect(agentTime(42)).toBe("42");
  });
});
