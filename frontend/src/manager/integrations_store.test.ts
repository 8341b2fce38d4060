import { afterEach, describe, expect, it } from "vitest";
import { useBridge, type BridgeEvent } from "../client/bridge";
import { cancelRtk, newIntegrationsStore, refreshIntegrations, runRtk } from "./integrations_store";

const listeners = new Map<string, (event: BridgeEvent) => void>();
const calls: { cmd: string; args: Record<string, unknown> }[] = [];

// A bridge whose RTK connect waits until `finish` is called.
function bridge(): { finish: (error?: string) => void } {
  let settle: ((error?: string) => void) | null = null;
  calls.length = 0;
  useBridge({
    invoke(cmd, args) {
      calls.push({ cmd, args: args ?? {} });
      if (cmd === "configure_rtk_for_vund") {
        return new Promise((resolve, reject) => {
          settle = (error) => (error ? reject(new Error(error)) : resolve({ vundManagedByTarvo: true }));
        });
      }
      return Promise.resolve(null);
    },
    listen(event, handler) {
      listeners.set(event, handler);
      return Promise.resolve(() => listeners.delete(event));
    },
  });
  return { finish: (error) => settle?.(error) };
}

afterEach(() => useBridge(null));

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("an RTK connect", () => {
  it("shows only its own progress, cancels by its id and reports the failure", async () => {
    const { finish } = bridge();
    const store = newIntegrationsStore();
    const done = runRtk(store, "connect");
    await tick();
    const requestId = store.running.value!.requestId;
    const emit = (id: string, message: string) =>
      listeners.get("tarvo://rtk-progress")!({ event: "tarvo://rtk-progress", id: 1, payload: { requestId: id, message, at: 0, stage: "vund", status: "running" } });
    emit(requestId, "Configurando");
    emit("someone-else", "não é meu");
    expect(store.progress.value).toEqual(["Configurando"]);
    await runRtk(store, "disconnect");  // refused while one runs
    expect(calls.filter((c) => c.cmd === "disconnect_rtk_from_vund")).toEqual([]);
    await cancelRtk(store);
    expect(calls.find((c) => c.cmd === "cancel_rtk_install")?.args).toEqual({ requestId });
    finish("A operação foi cancelada.");
    await done;
    expect(store.rtkError.value).toBe("A operação foi cancelada.");
    expect(store.running.value).toBeNull();
    expect(listeners.has("tarvo://rtk-progress")).toBe(false);
  });
});

describe("an RTK connect whose progress cannot be listened to", () => {
  it("is not left running and shows why", async () => {
    calls.length = 0;
    useBridge({
      invoke: (cmd, args) => (calls.push({ cmd, args: args ?? {} }), Promise.resolve(null)),
      listen: () => Promise.reject(new Error("A janela não entregou os eventos.")),
    });
    const store = newIntegrationsStore();
    await runRtk(store, "connect");
    expect(store.running.value).toBeNull();
    expect(store.rtkError.value).toBe("A janela não entregou os eventos.");
  });
});

// Two status reads overlap (the page opened, then Atualizar): whatever the
// older one answers after the newer has landed is dropped.
describe("overlapping status reads", () => {
  type Outcome = { version: string } | string;
  const cases: [string, Outcome, Outcome, unknown, string | null][] = [
    ["an older answer", { version: "new" }, { version: "old" }, { version: "new" }, null],
    ["an older answer after a newer failure", "O processo não respondeu.", { version: "old" }, null, "O processo não respondeu."],
    ["an older failure", { version: "new" }, "O processo não respondeu.", { version: "new" }, null],
  ];
  it.each(cases)("%s does not land", async (_, newer, older, shown, error) => {
    const pending = new Map<string, ((outcome: Outcome) => void)[]>();
    useBridge({
      invoke: (cmd) =>
        new Promise((resolve, reject) => {
          const settle = (o: Outcome) => (typeof o === "string" ? reject(new Error(o)) : resolve(o));
          pending.set(cmd, [...(pending.get(cmd) ?? []), settle]);
        }),
      listen: () => Promise.resolve(() => undefined),
    });
    const store = newIntegrationsStore();
    const first = refreshIntegrations(store);
    const second = refreshIntegrations(store);
    await tick();
    for (const [, [, newerCall]] of pending) newerCall(newer);
    await second;
    for (const [, [olderCall]] of pending) olderCall(older);
    await first;
    for (const [status, failure] of [
      [store.rtk, store.rtkReadError],
      [store.uv, store.uvReadError],
      [store.aiMemory, store.aiMemoryReadError],
    ] as const) {
      expect(status.value).toEqual(shown);
      expect(failure.value).toBe(error);
    }
  });
});

// The page's first read is still out when RTK is connected: what it answers
// after the connect's own answer is older and stays out.
describe("a status read asked before an RTK connect answered", () => {
  const REFUSED = "O processo não respondeu.";
  const cases: [string, { vundManagedByTarvo: boolean } | string][] = [
    ["an older status", { vundManagedByTarvo: false }],
    ["an older failure", REFUSED],
  ];
  it.each(cases)("does not land with %s", async (_, older) => {
    let answerRead: (o: typeof older) => void = () => undefined;
    useBridge({
      invoke: (cmd) => {
        if (cmd === "configure_rtk_for_vund") return Promise.resolve({ vundManagedByTarvo: true });
        if (cmd !== "get_rtk_status") return Promise.resolve(null);
        return new Promise((resolve, reject) => (answerRead = (o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o))));
      },
      listen: () => Promise.resolve(() => undefined),
    });
    const store = newIntegrationsStore();
    const opened = refreshIntegrations(store);
    await runRtk(store, "connect");
    answerRead(older);
    await opened;
    expect(store.rtk.value).toEqual({ vundManagedByTarvo: true });
    expect(store.rtkReadError.value).toBeNull();
  });
});
