import { describe, expect, it } from "vitest";
import { outputBatch, type Scheduler } from "./batch";

function manual() {
  const pending: (() => void)[] = [];
  const scheduler: Scheduler = {
    schedule(run) {
      pending.push(run);
      return () => {
        const at = pending.indexOf(run);
        if (at >= 0) pending.splice(at, 1);
      };
    },
  };
  return { scheduler, pending, paint: () => pending.splice(0).forEach((r) => r()) };
}

describe("outputBatch", () => {
  it("writes what arrived between two paints in one write, in order", () => {
    const clock = manual();
    const writes: string[] = [];
    const batch = outputBatch((t) => writes.push(t), clock.scheduler, 100);
    batch.push("a");
    batch.push("");
    batch.push("b");
    batch.push("c");
    expect(writes).toEqual([]);
    expect(clock.pending).toHaveLength(1);
    clock.paint();
    expect(writes).toEqual(["abc"]);
    clock.paint();
    expect(writes).toEqual(["abc"]);
  });

  it("writes at once when the limit is reached, and cancels the paint's write", () => {
    const clock = manual();
    const writes: string[] = [];
    const batch = outputBatch((t) => writes.push(t), clock.scheduler, 4);
    batch.push("ab");
    batch.push("cde");
    expect(writes).toEqual(["abcde"]);
    expect(clock.pending).toHaveLength(0);
    batch.push("f");
    clock.paint();
    expect(writes).toEqual(["abcde", "f"]);
  });

  it("drops what waits when disposed", () => {
    const clock = manual();
    const writes: string[] = [];
    const batch = outputBatch((t) => writes.push(t), clock.scheduler);
    batch.push("x");
    batch.dispose();
    clock.paint();
    expect(writes).toEqual([]);
  });
});
