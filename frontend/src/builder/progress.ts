// A Builder batch as tasks and workers, read from its progress events (and
// from the request, when this window ran it, and the result, once there is
// one): each task's role, model, wave, state and time. Pure functions,
// tested as tables; the panel shows them and keeps the raw events apart.
//
//   batchTasks(events, request, result)   // [{ id: "a", wave: 1, state: "running", startedAt: … }, …]
//   elapsedText(task, Date.now())          // "1 min 05 s"
import type { BuilderProgressEvent, BuilderRequest, BuilderResult } from "../client/builder_types";
import { BUILDER_ROLES } from "./team";

export type TaskState = "waiting" | "ready" | "running" | "done" | "failed" | "cancelled" | "integrating" | "integrated" | "conflict" | "skipped";

export const TASK_STATE_TEXT: Record<TaskState, string> = {
  waiting: "aguardando",
  ready: "worktree pronta",
  running: "em execução",
  done: "concluída",
  failed: "falhou",
  cancelled: "interrompida",
  integrating: "integrando",
  integrated: "integrada",
  conflict: "em conflito",
  skipped: "pulada",
};

export interface TaskRow {
  id: string;
  // The task's objective's first line, when the request is known.
  objective: string | null;
  role: string | null;
  model: string | null;
  wave: number | null;
  state: TaskState;
  startedAt: number | null;
  endedAt: number | null;
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => !!v && typeof v === "object" && !Array.isArray(v);
const textOf = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v.trim() : null);

export function roleText(role: string | null): string {
  if (!role) return "agente";
  return BUILDER_ROLES.find((r) => r.id === role)?.label ?? role;
}

// The tasks as the request lists them, each in its wave.
function requestedTasks(request: BuilderRequest | null): TaskRow[] {
  const tasks = Array.isArray(request?.tasks) ? request.tasks.filter(isObject) : [];
  const waves = Array.isArray(request?.waves) ? request.waves : [];
  const waveOf = (id: string) => {
    const at = waves.findIndex((w) => Array.isArray(w) && w.includes(id));
    return at >= 0 ? at + 1 : null;
  };
  return tasks.flatMap((t): TaskRow[] => {
    const id = textOf(t.id);
    if (!id) return [];
    const objective = textOf(t.objective)?.split("\n")[0] ?? null;
    return [{ id, objective, role: textOf(t.role), model: textOf(t.model), wave: waveOf(id), state: "waiting", startedAt: null, endedAt: null }];
  });
}

// The stages about one task's worker; the validation and promotion events
// name the candidate's task but are about the batch.
const TASK_STAGES = new Set(["worktree-ready", "agent-start", "graphify-ready", "graphify-unavailable", "agent-finished", "integration-start", "integration-finished"]);

// What one event of a task says of its state.
function stateAfter(event: BuilderProgressEvent, current: TaskState): TaskState {
  switch (event.stage) {
    case "worktree-ready":
      return current === "waiting" ? "ready" : current;
    case "agent-start":
      return "running";
    case "agent-finished":
      return event.status === "completed" ? "done" : event.status === "cancelled" ? "cancelled" : "failed";
    case "integration-start":
      return "integrating";
    case "integration-finished":
      return event.status === "completed" ? "integrated" : "conflict";
    default:
      return current;
  }
}

// A task's end as the result tells it, for a task whose events stopped short.
function fromResult(row: TaskRow, result: BuilderResult | null): TaskRow {
  if (!result) return row;
  const listed = (key: string) => Array.isArray(result[key]) && (result[key] as unknown[]).some((e) => isObject(e) && e.taskId === row.id);
  if (listed("skipped")) return { ...row, state: "skipped" };
  const open = row.state === "waiting" || row.state === "ready" || row.state === "running";
  if (open && (result.cancelled === true || result.stage === "aborted")) return { ...row, state: "cancelled" };
  if (open && listed("failed")) return { ...row, state: "failed" };
  return row;
}

// The batch's tasks: the request's, in its order, then any that only the
// events name; the wave from the request, else from the wave-start events
// that came before the task's first event.
export function batchTasks(events: BuilderProgressEvent[], request: BuilderRequest | null, result: BuilderResult | null): TaskRow[] {
  const rows = new Map(requestedTasks(request).map((t) => [t.id, t]));
  let wave = 0;
  for (const event of [...events].sort((a, b) => a.sequence - b.sequence)) {
    if (event.stage === "wave-start") wave += 1;
    const id = textOf(event.taskId);
    if (!id || !TASK_STAGES.has(event.stage)) continue;
    const row = rows.get(id) ?? { id, objective: null, role: null, model: null, wave: null, state: "waiting" as TaskState, startedAt: null, endedAt: null };
    const state = stateAfter(event, row.state);
    rows.set(id, {
      ...row,
      role: row.role ?? textOf(event.role),
      model: textOf(event.model) ?? row.model,
      wave: row.wave ?? (wave > 0 ? wave : null),
      state,
      startedAt: event.stage === "agent-start" ? event.at : row.startedAt,
      endedAt: event.stage === "agent-finished" ? event.at : row.endedAt,
    });
  }
  return [...rows.values()].map((row) => fromResult(row, result));
}

// The batch's newest step that is not about one task ("Iniciando onda com 2
// tarefa(s)", "Rodada finalizada e resultado registrado").
export function batchStep(events: BuilderProgressEvent[]): string | null {
  const last = [...events].sort((a, b) => b.sequence - a.sequence).find((e) => !TASK_STAGES.has(e.stage) && textOf(e.message));
  return last ? textOf(last.message) : null;
}

// How long a task's worker ran (or runs, at `now`); "—" before it starts.
export function elapsedText(task: TaskRow, now: number): string {
  if (task.startedAt === null) return "—";
  const end = task.endedAt ?? (task.state === "running" ? now : task.startedAt);
  const seconds = Math.max(0, Math.round((end - task.startedAt) / 1000));
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min ${String(seconds % 60).padStart(2, "0")} s`;
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, "0")} min`;
}
