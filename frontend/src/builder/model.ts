// Builder batches as the window sees them: the goal extension's request and
// cancel notifications, the prompt that hands a batch's result back to the
// goal, the progress events of a batch (live, or read again after a reload)
// and what the panel shows of a result. Pure functions, tested as tables.
import type { BuilderIdentity } from "../client/commands";
import type { BuilderProgressEvent, BuilderRequest, BuilderResult, BuilderTaskEntry } from "../client/builder_types";
import { base64Text, idemKey } from "../agent/prompt_words";

export const PARALLEL_REQUEST_PREFIX = "VUND_STUDIO_PARALLEL_REQUEST:";
export const PARALLEL_CANCEL_PREFIX = "VUND_STUDIO_PARALLEL_CANCEL:";
// The native side keeps and answers the last 400 events of a batch.
export const EVENTS_KEPT = 400;

export type ParallelNotice =
  | { kind: "parallel-request"; request: BuilderRequest }
  | { kind: "parallel-cancel"; id: BuilderIdentity }
  // A notification with one of the prefixes that does not read.
  | { kind: "ignore" };

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => !!v && typeof v === "object" && !Array.isArray(v);
const isTime = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v) && v > 0;

export const batchKey = (id: BuilderIdentity): string => `${id.goalId}:${id.requestedAt}`;

function identityOf(v: Json): BuilderIdentity | null {
  return typeof v.goalId === "string" && v.goalId !== "" && isTime(v.requestedAt) ? { goalId: v.goalId, requestedAt: v.requestedAt } : null;
}

// An agent frame that is one of the goal extension's Builder
// notifications, read; null for any other frame.
export function readParallelFrame(frame: unknown): ParallelNotice | null {
  if (!isObject(frame) || frame.type !== "extension_ui_request" || frame.method !== "notify" || typeof frame.message !== "string") return null;
  return readParallelNotice(frame.message);
}

// One of the goal extension's Builder notifications, read; null for any
// other message.
export function readParallelNotice(message: string): ParallelNotice | null {
  const prefix = message.startsWith(PARALLEL_REQUEST_PREFIX) ? PARALLEL_REQUEST_PREFIX : message.startsWith(PARALLEL_CANCEL_PREFIX) ? PARALLEL_CANCEL_PREFIX : null;
  if (!prefix) return null;
  let value: unknown;
  try {
    value = JSON.parse(message.slice(prefix.length));
  } catch {
    return { kind: "ignore" };
  }
  const id = isObject(value) ? identityOf(value) : null;
  if (!id || !isObject(value)) return { kind: "ignore" };
  if (prefix === PARALLEL_CANCEL_PREFIX) return { kind: "parallel-cancel", id };
  return { kind: "parallel-request", request: { ...value, ...id } };
}

// The request as the run command takes it: the agent's request with the
// agent executable the window uses (the native side finds it from this)
// and the routing fields: any provider, and the model catalogue the window
// loaded ("provider/model" keys), so that a worker model outside it is
// refused before the batch starts. An empty catalogue checks nothing.
export function runRequest(request: BuilderRequest, binary: string, modelKeys: string[] = []): BuilderRequest {
  const chosen = binary.trim();
  return { ...request, binary: chosen === "" ? "vund" : chosen, routingScope: "all", routingModelKeys: modelKeys };
}

// The idempotency key of a batch's hand-back: the same for every hand-back
// of one batch, so that the goal takes its result once.
export const handBackKey = (id: BuilderIdentity): string => idemKey(`result-${id.goalId}-${id.requestedAt}`);

// The prompt that brings a batch's result back into its goal.
export function resultCommand(id: BuilderIdentity, result: BuilderResult, idem: string = handBackKey(id)): string {
  return `/studio-goal parallel result --goalId=${id.goalId} --requestedAt=${id.requestedAt} --result64=${base64Text(JSON.stringify(result))} --idem=${idem}`;
}

// Events of one batch, oldest first: each once (by its id), in sequence
// order, the last 400. Events of other batches are left out.
export function mergeEvents(current: BuilderProgressEvent[], incoming: BuilderProgressEvent[], id: BuilderIdentity): BuilderProgressEvent[] {
  const byId = new Map(current.map((e) => [e.eventId, e]));
  for (const e of incoming) {
    if (e && e.goalId === id.goalId && e.requestedAt === id.requestedAt && typeof e.eventId === "string") byId.set(e.eventId, e);
  }
  return [...byId.values()].sort((a, b) => a.sequence - b.sequence).slice(-EVENTS_KEPT);
}

export type ResultTone = "ok" | "failed" | "cancelled" | "uncertain";

export interface ResultRow {
  label: string;
  items: string[];
}

export interface ResultSummary {
  tone: ResultTone;
  headline: string;
  message: string | null;
  rows: ResultRow[];
}

const GATE_TEXT: Record<string, string> = {
  "review-passed": "Revisão aprovada; candidato promovido",
  "review-failed": "Revisão reprovou o candidato",
  "missing-review-verdict": "Revisão sem veredito",
};

const entries = (v: unknown): BuilderTaskEntry[] => (Array.isArray(v) ? v.filter((e): e is BuilderTaskEntry => isObject(e) && typeof e.taskId === "string") : []);
const withReason = (e: BuilderTaskEntry): string => (e.reason ? `${e.taskId}: ${e.reason}` : e.taskId);

// What the panel shows of a result: its tone, a headline, the host's
// message and one row per non-empty list (workers, merges, failures, gate).
export function summarize(result: BuilderResult): ResultSummary {
  const cancelled = result.cancelled === true || result.stage === "aborted";
  const tone: ResultTone = result.ok ? "ok" : cancelled ? "cancelled" : result.stage === "uncertain" || result.stage === "in-progress" ? "uncertain" : "failed";
  const headline =
    tone === "ok"
      ? "Rodada concluída"
      : tone === "cancelled"
        ? "Rodada interrompida"
        : tone === "uncertain"
          ? result.stage === "in-progress"
            ? "Rodada em execução em outra janela"
            : "Rodada sem resultado verificável"
          : `Rodada falhou${result.stage ? ` (${result.stage})` : ""}`;
  const workers = (Array.isArray(result.workers) ? result.workers : [])
    .filter((w) => isObject(w) && typeof w.taskId === "string")
    .map((w) => `${w.taskId}${w.model ? ` · ${w.model}` : ""}: ${w.succeeded ? "concluiu" : "não concluiu"}`);
  const rows: ResultRow[] = [
    { label: "Workers", items: workers },
    { label: "Integradas", items: entries(result.merged).map((e) => e.taskId) },
    { label: "Conflitos", items: entries(result.conflicted).map(withReason) },
    { label: "Falhas", items: entries(result.failed).map(withReason) },
    { label: "Sem alterações", items: entries(result.noop).map((e) => e.taskId) },
    { label: "Puladas", items: entries(result.skipped).map((e) => (e.blockedBy?.length ? `${e.taskId} (depende de ${e.blockedBy.join(", ")})` : e.taskId)) },
  ].filter((row) => row.items.length > 0);
  if (typeof result.builderGate === "string") rows.push({ label: "Revisão", items: [GATE_TEXT[result.builderGate] ?? result.builderGate] });
  return { tone, headline, message: typeof result.message === "string" && result.message !== "" ? result.message : null, rows };
}

// One line of the event list.
export function eventText(e: BuilderProgressEvent): string {
  const who = [e.taskId, e.role, e.model].filter((s): s is string => typeof s === "string" && s !== "").join(" · ");
  return [e.stage, who, e.message].filter((s) => s && s !== "").join(" — ");
}
