// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBridge, type BridgeEvent } from "../client/bridge";
import type { BuilderProgressEvent } from "../client/builder_types";
import { agentBinary } from "../state/layout";
import { BuilderStore } from "./store";

const id = { goalId: "g1", requestedAt: 1700000000123 };
const event = (sequence: number): BuilderProgressEvent => ({
  at: sequence,
  ...id,
  stage: "wave-start",
  status: "running",
  sequence,
  eventId: `g1:1700000000123:${sequence}`,
});
const done = { ok: true, stage: "done", workers: [], merged: [{ taskId: "a" }], conflicted: [], failed: [], noop: [] };

// A bridge whose run answers when the test says so; every call is recorded.
function fakeNative(receipts: unknown[] = []) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, (event: BridgeEvent) => void>();
  let finish: (value: unknown) => void = () => {};
  useBridge({
    invoke(cmd, args) {
      calls.push({ cmd, args: args ?? {} });
      if (cmd === "run_parallel_builder_batch") return new Promise((resolve) => (finish = resolve));
      if (cmd === "get_parallel_builder_progress") return Promise.resolve([event(1), event(2), event(3)]);
      if (cmd === "get_parallel_builder_batch_receipt") return Promise.resolve(receipts.shift() ?? { status: "complete", result: done });
      if (cmd === "list_vund_models") return Promise.resolve(JSON.stringify({ models: [{ id: "m1", provider: "p" }, { id: "m2" }] }));
      return Promise.resolve(null);
    },
    listen(name, handler) {
      listeners.set(name, handler);
      return Promise.resolve(() => listeners.delete(name));
    },
  });
  const emit = (payload: BuilderProgressEvent) => listeners.get("tarvo://builder-progress")?.({ event: "tarvo://builder-progress", id: 1, payload });
  return { calls, emit, finish: (value: unknown) => finish(value) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  useBridge(null);
  localStorage.clear();
});

describe("a chat's Builder batches", () => {
  it("runs a requested batch, follows its events and hands the result back to the goal", async () => {
    const native = fakeNative();
    agentBinary.value = "/opt/vund";
    const store = new BuilderStore("s1", () => 7);
    store.take({ kind: "parallel-request", request: { ...id, cwd: "/p" } });
    await settle();
    expect(native.calls.find((c) => c.cmd === "run_parallel_builder_batch")).toEqual({
      cmd: "run_parallel_builder_batch",
      args: { request: { ...id, cwd: "/p", binary: "/opt/vund", routingScope: "all", routingModelKeys: ["p/m1"] } },
    });
    native.emit(event(2));
    native.emit(event(1));
    native.emit({ ...event(9), requestedAt: 5 });
    expect(store.entry(id)?.events.map((e) => e.sequence)).toEqual([1, 2]);
    expect(store.entry(id)?.phase).toBe("running");

    native.finish(done);
    await settle();
    await settle();
    const entry = store.entry(id)!;
    expect(entry.phase).toBe("done");
    expect(entry.result).toEqual(done);
    expect(entry.receipt).toBe("complete");
    expect(entry.events.map((e) => e.sequence)).toEqual([1, 2, 3]);
    const prompt = native.calls.find((c) => c.cmd === "write_vund_frame");
    expect(prompt?.args.runtimeGeneration).toBe(7);
    expect((prompt?.args.frame as { message: string }).message).toMatch(/^\/studio-goal parallel result --goalId=g1 --requestedAt=1700000000123 --result64=\S+ --idem=result-g1-1700000000123$/);
    expect(entry.handedBack).toBe(true);
  });

  it("asks the native side to stop a batch the goal cancels", async () => {
    const native = fakeNative();
    const store = new BuilderStore("s2", () => null);
    store.take({ kind: "parallel-cancel", id });
    await settle();
    expect(native.calls).toEqual([{ cmd: "cancel_parallel_builder_batch", args: id }]);
  });

  it("after a reload lists the chat's batches and reads their events and outcome again", async () => {
    const native = fakeNative();
    const first = new BuilderStore("s3", () => null);
    first.take({ kind: "parallel-request", request: { ...id } });
    await settle();
    const reloaded = new BuilderStore("s3", () => null);
    expect(reloaded.entry(id)?.phase).toBe("unknown");
    await reloaded.reload(id);
    const entry = reloaded.entry(id)!;
    expect(entry.phase).toBe("stored");
    expect(entry.result).toEqual(done);
    expect(entry.events.length).toBe(3);
    expect(native.calls.filter((c) => c.cmd === "get_parallel_builder_progress")).toEqual([{ cmd: "get_parallel_builder_progress", args: id }]);
  });

  it("puts away only an ended batch, and keeps it put away after a reload", async () => {
    const native = fakeNative();
    const store = new BuilderStore("s5", () => null);
    store.take({ kind: "parallel-request", request: { ...id, tasks: [{ id: "a", objective: "x" }] } });
    await settle();
    expect([store.running.value, store.entry(id)?.request?.tasks]).toEqual([true, [{ id: "a", objective: "x" }]]);
    store.setDismissed(id, true);
    expect(store.entry(id)?.dismissed).toBe(false);
    native.finish(done);
    await settle();
    await settle();
    expect(store.running.value).toBe(false);
    store.setDismissed(id, true);
    expect(new BuilderStore("s5", () => null).entry(id)?.dismissed).toBe(true);
    store.setDismissed(id, false);
    expect(new BuilderStore("s5", () => null).entry(id)?.dismissed).toBe(false);
  });
});

describe("overlapping reads of a batch's receipt", () => {
  // The panel reads the batches again each time it is shown, and the goal
  // waiting for a batch reads its receipt too: a read begun while the batch
  // ran, answering after a later one that found it ended, showed it running
  // again (and kept it from being put away).
  const laterReads: [string, (store: BuilderStore) => unknown][] = [
    ["the panel shown again", (store) => store.reload(id)],
    ["the goal waiting for it", (store) => store.follow(id)],
  ];
  it.each(laterReads)("keeps the receipt read for %s when an older read answers last", async (_, later) => {
    const receipts: ((state: unknown) => void)[] = [];
    useBridge({
      invoke(cmd) {
        if (cmd === "get_parallel_builder_batch_receipt") return new Promise((resolve) => receipts.push(resolve));
        return Promise.resolve(cmd === "get_parallel_builder_progress" ? [event(1)] : null);
      },
      listen: () => Promise.resolve(() => undefined),
    });
    const store = new BuilderStore("s6", () => 7);
    const older = store.reload(id);
    await settle();
    later(store);
    await settle();
    receipts[1]({ status: "complete", result: done });
    await settle();
    receipts[0]({ status: "running" });
    await older;
    const entry = store.entry(id)!;
    expect([entry.receipt, entry.phase, entry.result, entry.events.length, store.running.value]).toEqual(["complete", "stored", done, 1, false]);
  });
});

describe("a batch the goal waits for after a restart or a reload", () => {
  it("brings back the stored result of a batch the goal still waits for, once, after it has ended", async () => {
    vi.useFakeTimers();
    try {
      const native = fakeNative([{ status: "running" }]);
      const store = new BuilderStore("s4", () => 3);
      store.follow(id);
      await vi.advanceTimersByTimeAsync(0);
      expect(native.calls.filter((c) => c.cmd === "write_vund_frame")).toEqual([]);
      await vi.advanceTimersByTimeAsync(3000);
      const prompts = () => native.calls.filter((c) => c.cmd === "write_vund_frame").map((c) => (c.args.frame as { message: string }).message);
      expect(prompts()).toHaveLength(1);
      expect(prompts()[0]).toMatch(/--idem=result-g1-1700000000123$/);
      expect([store.entry(id)?.phase, store.entry(id)?.handedBack]).toEqual(["stored", true]);
      store.follow(id);
      await vi.advanceTimersByTimeAsync(3000);
      expect(prompts()).toHaveLength(1);
      // A run answered "in progress" (another window runs the batch) is no
      // outcome: nothing goes back to the goal until the receipt has one.
      const elsewhere = { goalId: "g3", requestedAt: 9 };
      const busy = fakeNative([{ status: "running" }, { status: "running" }, { status: "running" }]);
      store.follow(elsewhere);
      store.take({ kind: "parallel-request", request: { ...elsewhere } });
      await vi.advanceTimersByTimeAsync(0);
      busy.finish({ ok: false, stage: "in-progress", message: "Esta rodada já está em execução em outra janela." });
      await vi.advanceTimersByTimeAsync(0);
      const busyPrompts = () => busy.calls.filter((c) => c.cmd === "write_vund_frame");
      expect(busyPrompts()).toEqual([]);
      await vi.advanceTimersByTimeAsync(3000);
      expect(busyPrompts()).toHaveLength(1);
      // A batch the goal no longer waits for is not read again.
      const other = { goalId: "g2", requestedAt: 5 };
      const quiet = fakeNative([{ status: "running" }]);
      store.follow(other);
      store.follow(null);
      await vi.advanceTimersByTimeAsync(6000);
      expect(quiet.calls.filter((c) => c.cmd === "get_parallel_builder_batch_receipt")).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

});
