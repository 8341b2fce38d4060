import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { newMemoryTimeline, restartTimeline } from "./memory_store";

afterEach(() => useBridge(null));

const tick = () => new Promise((r) => setTimeout(r, 0));

// A bridge whose timeline reads wait until the test answers them, in any order.
function bridge(): Map<string | null, (threadId: string) => void> {
  const pending = new Map<string | null, (threadId: string) => void>();
  useBridge({
    invoke(cmd, args) {
      if (cmd !== "list_memory_timeline") return Promise.resolve(null);
      const projectId = (args?.projectId ?? null) as string | null;
      return new Promise((resolve) => {
        pending.set(projectId, (threadId) =>
          resolve({
            records: [{ projectId: projectId ?? "x", threadId, sourceKind: "cli", sourceUpdatedAt: 1, generatedAt: 1, rolloutSlug: null, preview: threadId, hasMoreContent: false }],
            nextCursor: null,
            hasMore: false,
          }),
        );
      });
    },
    listen: () => Promise.resolve(() => {}),
  });
  return pending;
}

describe("the memory timeline", () => {
  it("shows the project chosen last although the earlier read answers later", async () => {
    const pending = bridge();
    const t = newMemoryTimeline();
    restartTimeline(t, null);
    await tick();
    restartTimeline(t, "p1");
    await tick();
    pending.get("p1")!("do-projeto");
    await tick();
    pending.get(null)!("de-todos");
    await tick();
    expect(t.shownFor.value).toBe("p1");
    expect(t.timeline.value.records.map((r) => r.threadId)).toEqual(["do-projeto"]);
    expect(t.loading.value).toBe(false);
  });
});
