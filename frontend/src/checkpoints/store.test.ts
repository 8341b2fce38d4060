import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { TurnCheckpoint } from "../client/checkpoint_types";
import { notices } from "../state/app";
import { loadCheckpoints, newCheckpointsStore } from "./store";

const one: TurnCheckpoint = { id: "c1", sessionId: "s1", label: "antes do envio", createdAt: 0, commit: "a", tree: "b", skippedLargeFiles: [] };

// A bridge that lists `one`, then fails every listing after the first.
function listingOnce(): void {
  let asked = 0;
  useBridge({
    invoke: (cmd) => {
      if (cmd !== "list_turn_checkpoints") return Promise.resolve(null);
      return ++asked === 1 ? Promise.resolve([one]) : Promise.reject(new Error("Não foi possível ler os checkpoints."));
    },
    listen: () => Promise.resolve(() => undefined),
  });
}

afterEach(() => {
  useBridge(null);
  notices.value = [];
});

describe("a failed checkpoint listing", () => {
  it("shows its error and no list, never an empty one", async () => {
    listingOnce();
    const store = newCheckpointsStore();
    await loadCheckpoints(store, "/p", "s1");
    expect(store.list.value).toEqual([one]);
    await loadCheckpoints(store, "/p", "s1");
    expect(store.list.value).toBeNull();
    expect(notices.value.map((n) => n.text)).toContain("Não foi possível ler os checkpoints.");
  });
});
