// The Builder batches of one chat: the goal extension asks for a batch, the
// window runs it through the native side (one answer when it has ended),
// follows its progress events, can ask it to stop, and hands its result
// back to the goal. After a reload the panel reads the events and the stored
// outcome of a batch again from the native side.
//
//   const builder = new BuilderStore(sessionId, () => generation);   // the chat's running agent, or null
//   builder.take(readParallelFrame(frame));                // from the agent's notifications
import { computed, signal } from "@preact/signals";
import { api, errorText } from "../client/api";
import { builderApi, builderEvents } from "../client/builder";
import type { BuilderIdentity } from "../client/commands";
import type { BuilderProgressEvent, BuilderRequest, BuilderResult } from "../client/builder_types";
import { agentBinary, persistedValue } from "../state/layout";
import { listOf, record, text, type Shape } from "../state/stored";
import { modelList } from "../agent/models";
import { batchKey, mergeEvents, resultCommand, runRequest, type ParallelNotice } from "./model";

export interface BatchEntry {
  id: BuilderIdentity;
  // running: this window waits for the run's answer; done: a result is
  // known; stored: read from the native side's receipt; unknown: not read yet.
  phase: "running" | "done" | "stored" | "unknown";
  events: BuilderProgressEvent[];
  result: BuilderResult | null;
  // The receipt's status once the batch has one.
  receipt: "complete" | "uncertain" | "running" | "missing" | null;
  cancelling: boolean;
  // The result went back to the goal; false while it waits for the agent.
  handedBack: boolean;
  error: string | null;
  // The request, when this window ran the batch (its tasks and waves).
  request: BuilderRequest | null;
  // Put away by the user once it ended; still listed apart, with its receipt.
  dismissed: boolean;
}

const BATCHES_KEPT = 10;
// How soon a batch that still runs elsewhere is read again.
const RECONCILE_DELAY_MS = 3000;
const AGENT_GONE = "O agente desta sessão não está em execução; inicie-o e entregue o resultado ao objetivo.";

const newEntry = (id: BuilderIdentity, phase: BatchEntry["phase"], dismissed = false): BatchEntry => ({
  id,
  phase,
  events: [],
  result: null,
  receipt: null,
  cancelling: false,
  handedBack: false,
  error: null,
  request: null,
  dismissed,
});

const identity: Shape<BuilderIdentity> = record({ goalId: text, requestedAt: (v) => (typeof v === "number" && Number.isFinite(v) ? v : undefined) });

// A batch runs while this window waits for it or its receipt says it runs.
export const batchRunning = (b: BatchEntry): boolean => b.phase === "running" || b.receipt === "running";

export class BuilderStore {
  readonly batches = signal<BatchEntry[]>([]);
  readonly running = computed(() => this.batches.value.some(batchRunning));
  private listening: Promise<unknown> | null = null;
  // The identities of this chat's batches, kept across reloads of the page:
  // their events and outcome are read again from the native side.
  private readonly known;
  // The keys of the batches the user put away.
  private readonly dismissedKeys;

  constructor(
    sessionId: string,
    private readonly generation: () => number | null,
  ) {
    this.known = persistedValue(`builderBatches:${sessionId}`, [], listOf(identity));
    this.dismissedKeys = persistedValue(`builderDismissed:${sessionId}`, [], listOf(text));
    const dismissed = new Set(this.dismissedKeys.value);
    this.batches.value = this.known.value.map((id) => newEntry(id, "unknown", dismissed.has(batchKey(id))));
  }

  // Puts an ended batch away, or brings it back.
  setDismissed(id: BuilderIdentity, dismissed: boolean): void {
    const entry = this.entry(id);
    if (!entry || (dismissed && batchRunning(entry))) return;
    this.update(id, () => ({ dismissed }));
    const key = batchKey(id);
    const kept = this.batches.value.filter((b) => b.dismissed).map((b) => batchKey(b.id));
    this.dismissedKeys.value = dismissed ? [...new Set([...kept, key])] : kept.filter((k) => k !== key);
  }

  take(notice: ParallelNotice): void {
    if (notice.kind === "parallel-request") void this.run(notice.request);
    else if (notice.kind === "parallel-cancel") void this.cancel(notice.id);
  }

  entry(id: BuilderIdentity): BatchEntry | undefined {
    return this.batches.value.find((b) => batchKey(b.id) === batchKey(id));
  }

  private update(id: BuilderIdentity, change: (entry: BatchEntry) => Partial<BatchEntry>): void {
    this.batches.value = this.batches.value.map((b) => (batchKey(b.id) === batchKey(id) ? { ...b, ...change(b) } : b));
  }

  private add(id: BuilderIdentity, phase: BatchEntry["phase"]): void {
    this.batches.value = [newEntry(id, phase), ...this.batches.value.filter((b) => batchKey(b.id) !== batchKey(id))].slice(0, BATCHES_KEPT);
    this.known.value = this.batches.value.map((b) => ({ goalId: b.id.goalId, requestedAt: b.id.requestedAt }));
  }

  // Follows the progress events of every batch of this chat.
  listen(): Promise<unknown> {
    this.listening ??= builderEvents.on("tarvo://builder-progress", (event) => this.onEvent(event)).catch(() => (this.listening = null));
    return this.listening;
  }

  onEvent(event: BuilderProgressEvent): void {
    if (this.entry(event)) this.update(event, (b) => ({ events: mergeEvents(b.events, [event], b.id) }));
  }

  // Runs the batch once: a request for a batch this window runs already is
  // left alone (the native side would answer "in progress" anyway).
  async run(request: BuilderRequest): Promise<void> {
    const id = { goalId: request.goalId, requestedAt: request.requestedAt };
    if (this.entry(id)?.phase === "running") return;
    this.add(id, "running");
    this.update(id, () => ({ request }));
    await this.listen();
    let result: BuilderResult;
    try {
      result = await builderApi.run(runRequest(request, agentBinary.value, await this.modelKeys()));
    } catch (error) {
      this.update(id, () => ({ phase: "unknown", error: errorText(error) }));
      return;
    }
    if (result.stage === "in-progress") {
      // Another run of this batch (another window, or this page before a
      // reload) is still going: that is no outcome for the goal. Its
      // receipt is read until the batch has one.
      this.update(id, () => ({ phase: "unknown", receipt: "running", cancelling: false }));
      await this.reload(id);
      if (this.awaited === batchKey(id)) await this.reconcile(id);
      return;
    }
    this.update(id, () => ({ phase: "done", result, cancelling: false }));
    await this.reload(id);
    await this.handBack(id, result);
  }

  // The model catalogue the window loaded for this agent; none when it
  // cannot be read (the host then checks no model against it).
  private async modelKeys(): Promise<string[]> {
    try {
      return (await modelList(agentBinary.value)).filter((m) => m.provider !== "").map((m) => `${m.provider}/${m.id}`);
    } catch {
      return [];
    }
  }

  // The goal waits for this batch's result (after a restart of its agent,
  // or a reload of the page while the batch ran): its stored outcome is
  // read from the native side and handed back once there is one; while the
  // batch still runs it is read again a little later. null: the goal waits
  // for none.
  follow(id: BuilderIdentity | null): void {
    this.awaited = id ? batchKey(id) : null;
    if (id) void this.reconcile(id);
  }

  private awaited: string | null = null;
  private retry: ReturnType<typeof setTimeout> | null = null;

  private async reconcile(id: BuilderIdentity): Promise<void> {
    const entry = this.entry(id);
    if (entry?.phase === "running" || entry?.handedBack) return;
    const latest = this.receiptRead(id);
    let state;
    try {
      state = await builderApi.receipt(id);
    } catch {
      return;
    }
    if (this.awaited !== batchKey(id)) return;
    if ("result" in state) {
      if (!this.entry(id)) this.add(id, "stored");
      if (latest()) this.update(id, (b) => ({ receipt: state.status, ...(b.phase !== "done" ? { result: state.result, phase: "stored" as const } : {}) }));
      await this.handBack(id, state.result);
    } else if (state.status === "running") {
      if (this.retry) clearTimeout(this.retry);
      this.retry = setTimeout(() => {
        this.retry = null;
        if (this.awaited === batchKey(id)) void this.reconcile(id);
      }, RECONCILE_DELAY_MS);
    }
  }

  // Gives the goal the batch's result ("/studio-goal parallel result"); a
  // chat whose agent is not running keeps it, to be handed back later.
  async handBack(id: BuilderIdentity, result: BuilderResult): Promise<boolean> {
    const generation = this.generation();
    if (generation === null) {
      this.update(id, () => ({ handedBack: false, error: AGENT_GONE }));
      return false;
    }
    try {
      await api.agentCommand(generation, resultCommand(id, result), crypto.randomUUID());
      this.update(id, () => ({ handedBack: true, error: null }));
      return true;
    } catch (error) {
      this.update(id, () => ({ handedBack: false, error: errorText(error) }));
      return false;
    }
  }

  async cancel(id: BuilderIdentity): Promise<void> {
    if (!this.entry(id)) this.add(id, "unknown");
    this.update(id, () => ({ cancelling: true, error: null }));
    try {
      await builderApi.cancel(id);
    } catch (error) {
      this.update(id, () => ({ cancelling: false, error: errorText(error) }));
    }
  }

  // Reads the batch's events and stored state again (after a reload, or to
  // look at a batch another window ran).
  // Only the latest read's receipt lands: the panel reads its batches again
  // each time it is shown, and an older read answering last said a batch
  // ended since was still running. The events of any read are kept.
  async reload(id: BuilderIdentity): Promise<void> {
    if (!this.entry(id)) this.add(id, "unknown");
    const latest = this.receiptRead(id);
    await this.listen();
    try {
      const [events, state] = await Promise.all([builderApi.progress(id), builderApi.receipt(id)]);
      this.update(id, (b) => ({
        events: mergeEvents(b.events, events, id),
        ...(latest() ? { receipt: state.status, error: null } : {}),
        ...("result" in state && latest() && b.phase !== "done" ? { result: state.result, phase: "stored" as const } : {}),
      }));
    } catch (error) {
      if (latest()) this.update(id, () => ({ error: errorText(error) }));
    }
  }

  // Counts the receipt reads of each batch; answers whether the one begun
  // now is still the latest.
  private readonly receiptReads = new Map<string, number>();

  private receiptRead(id: BuilderIdentity): () => boolean {
    const key = batchKey(id);
    const read = (this.receiptReads.get(key) ?? 0) + 1;
    this.receiptReads.set(key, read);
    return () => this.receiptReads.get(key) === read;
  }
}
