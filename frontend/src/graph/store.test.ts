import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { GraphView } from "../client/graph_types";
import { goBack, graphFor, show } from "./store";

const base = { projectPath: "/p", totals: { communities: 0, edges: 0, nodes: 0 }, updatedAt: 0, total: 0, truncated: false };

// Answers each call when the test says so, in any order.
function deferredBridge() {
  const pending: { args: Record<string, unknown>; answer: (v: unknown) => void; fail: (e: unknown) => void }[] = [];
  useBridge({
    invoke: (_cmd, args) => new Promise((answer, fail) => pending.push({ args: args as Record<string, unknown>, answer, fail })),
    listen: () => Promise.resolve(() => {}),
  });
  return pending;
}

afterEach(() => useBridge(null));

describe("code graph store", () => {
  it("drops an answer that arrives after the user moved on, and goes back", async () => {
    const pending = deferredBridge();
    const store = graphFor("/stale");
    const overview = show(store, { kind: "overview" });
    pending[0].answer({ ...base, mode: "overview", communities: [], communityEdges: [] } satisfies GraphView);
    await overview;
    const search = show(store, { kind: "search", text: "auth" });
    const node = show(store, { kind: "node", id: "7" });
    expect(pending[1].args.query).toBe("auth");
    expect(pending[2].args.nodeId).toBe("7");
    pending[2].fail("Este item não existe mais no índice do grafo. Atualize o índice e tente de novo.");
    await node;
    pending[1].answer({ ...base, mode: "search", query: "auth", nodes: [] } satisfies GraphView);
    await search;
    expect(store.view.value).toBeNull();
    expect(store.error.value).toContain("Este item não existe mais");
    expect(store.back.value.map((s) => s.kind)).toEqual(["overview", "search"]);
    const back = goBack(store);
    expect(pending[3].args.query).toBe("auth");
    pending[3].answer({ ...base, mode: "search", query: "auth", nodes: [] } satisfies GraphView);
    await back;
    expect(store.view.value?.mode).toBe("search");
    expect(store.error.value).toBeNull();
    expect(store.back.value.map((s) => s.kind)).toEqual(["overview"]);
  });
});
