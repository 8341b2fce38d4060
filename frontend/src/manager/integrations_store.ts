// The integrations page's state while it is on screen: the three statuses,
// one RTK connect or disconnect at a time with its live progress (only the
// events of its own request id) and its cancel, and the answers of the
// commands that this platform answers with fixed texts.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { integrationEvents, integrationsApi } from "../client/integrations";
import type { AiMemoryStatus, RtkStatus, UvStatus } from "../client/integrations_types";
import { load } from "../state/app";
import { newRequestId } from "./integrations";

export type RtkAction = "connect" | "disconnect";

export interface IntegrationsStore {
  rtk: Signal<RtkStatus | null>;
  uv: Signal<UvStatus | null>;
  aiMemory: Signal<AiMemoryStatus | null>;
  // Why the last read of each status failed (null once one succeeds); a
  // status read earlier stays beside it.
  rtkReadError: Signal<string | null>;
  uvReadError: Signal<string | null>;
  aiMemoryReadError: Signal<string | null>;
  running: Signal<{ requestId: string; action: RtkAction } | null>;
  progress: Signal<string[]>;
  rtkError: Signal<string | null>;
  // The last answer of an install or set-up command, shown as it came.
  notice: Signal<string | null>;
  // Counts the status reads asked for: only the latest one's answers land,
  // so an older read answering late does not show a stale status.
  reads: number;
  // The last read asked for when a connect or disconnect answered with
  // RTK's status: that read, and any before it, answers with an older one.
  rtkAnsweredAt: number;
}

export function newIntegrationsStore(): IntegrationsStore {
  return {
    rtk: signal(null),
    uv: signal(null),
    aiMemory: signal(null),
    rtkReadError: signal(null),
    uvReadError: signal(null),
    aiMemoryReadError: signal(null),
    running: signal(null),
    progress: signal([]),
    rtkError: signal(null),
    notice: signal(null),
    reads: 0,
    rtkAnsweredAt: 0,
  };
}

const KEPT_LINES = 80;

// One status read, whose answer or failure lands only while it is `current`.
async function readStatus<T>(current: () => boolean, work: () => Promise<T>, into: Signal<T | null>, error: Signal<string | null>): Promise<void> {
  try {
    const answer = await work();
    if (!current()) return;
    into.value = answer;
    error.value = null;
  } catch (e) {
    if (current()) error.value = errorText(e);
  }
}

export async function refreshIntegrations(store: IntegrationsStore): Promise<void> {
  const read = ++store.reads;
  const latest = () => read === store.reads;
  await Promise.all([
    readStatus(() => latest() && read > store.rtkAnsweredAt, () => integrationsApi.rtkStatus(), store.rtk, store.rtkReadError),
    readStatus(latest, () => integrationsApi.uvStatus(), store.uv, store.uvReadError),
    readStatus(latest, () => integrationsApi.aiMemoryStatus(), store.aiMemory, store.aiMemoryReadError),
  ]);
}

// Connects or disconnects RTK; progress lines of this request only.
export async function runRtk(store: IntegrationsStore, action: RtkAction): Promise<void> {
  if (store.running.value) return;
  const requestId = newRequestId();
  store.running.value = { requestId, action };
  store.progress.value = [];
  store.rtkError.value = null;
  let stop: () => void;
  try {
    stop = await integrationEvents.on("tarvo://rtk-progress", (p) => {
      if (p.requestId !== requestId) return;
      store.progress.value = [...store.progress.value, p.message].slice(-KEPT_LINES);
    });
  } catch (e) {
    // Nothing was asked of RTK yet: the page is free to try again.
    store.rtkError.value = errorText(e);
    store.running.value = null;
    return;
  }
  const run = action === "connect" ? integrationsApi.connectRtk : integrationsApi.disconnectRtk;
  const answer = await load(() => run(requestId), { into: store.rtk, error: store.rtkError });
  if (answer === undefined) await refreshIntegrations(store);
  else store.rtkAnsweredAt = store.reads;
  stop();
  store.running.value = null;
}

export async function cancelRtk(store: IntegrationsStore): Promise<void> {
  const open = store.running.value;
  if (!open) return;
  try {
    await integrationsApi.cancelRtk(open.requestId);
  } catch (e) {
    store.rtkError.value = errorText(e);
  }
}

// The commands that this platform answers with a fixed text: installing or
// updating a tool, and the AI memory's set-up, update and disconnection.
export type FixedAsk = "install-rtk" | "update-rtk" | "install-uv" | "update-uv" | "setup-ai-memory" | "update-ai-memory" | "disconnect-ai-memory";

const FIXED: Record<FixedAsk, (requestId: string) => Promise<unknown>> = {
  "install-rtk": (id) => integrationsApi.installRtk(id, false),
  "update-rtk": (id) => integrationsApi.installRtk(id, true),
  "install-uv": (id) => integrationsApi.installUv(id, false),
  "update-uv": (id) => integrationsApi.installUv(id, true),
  "setup-ai-memory": integrationsApi.setupAiMemory,
  "update-ai-memory": integrationsApi.updateAiMemory,
  "disconnect-ai-memory": integrationsApi.disconnectAiMemory,
};

export async function askFixed(store: IntegrationsStore, ask: FixedAsk): Promise<void> {
  const run = FIXED[ask];
  if ((await load(() => run(newRequestId()).then(() => true), { error: store.notice })) !== undefined) await refreshIntegrations(store);
}
