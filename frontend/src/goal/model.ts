// The chat's goal as the page sees it: the agent's goal extension is driven
// by "/studio-goal …" prompts and reports back in notifications. This module
// reads those notifications, writes those prompts and says what the panel
// may offer in each state; it touches neither the page nor the agent.
//
//   readGoalFrame(frame)                  // { kind: "goal", state } | { kind: "browser", request } | null
//   startCommand(form, "k1")              // "/studio-goal start --objective64=… --max=4 --max-time=1800 --idem=k1"
//   programStartCommand(form, "k3")       // "/studio-goal program start review --objective64=… --idem=k3"
//   actionCommand("pause", "k2")          // "/studio-goal pause --idem=k2"
//   goalActions(goal)                     // ["pause", "stop"] for an active goal
import { base64Text } from "../agent/prompt_words";
import { DEFAULT_TEAM, sameTeam, teamJson, teamProblem, type TeamForm } from "../builder/team";
import { isProgramId } from "./programs";
import type {
  BrowserOpenRequest,
  GoalBatch,
  GoalBuilder,
  GoalProgramRun,
  GoalRecord,
  GoalState,
  GoalStatus,
  GoalValidation,
  ValidatorResult,
  WorkspaceFingerprint,
} from "../client/goal_types";

export const GOAL_STATE_PREFIX = "VUND_STUDIO_GOAL_STATE:";
export const BROWSER_OPEN_PREFIX = "TARVO_BROWSER_OPEN:";

export const STATUS_TEXT: Record<GoalStatus | "idle", string> = {
  idle: "Sem objetivo",
  active: "Em andamento",
  paused: "Pausado",
  blocked: "Bloqueado",
  "budget-limited": "Limite atingido",
  stopped: "Parado",
  "complete-pending-validation": "Concluído, aguardando validação",
  "validation-running": "Validando…",
  "validation-failed": "Validação falhou",
  validated: "Validado",
  "validation-stale": "Validação desatualizada",
  "manual-confirmed": "Confirmado manualmente",
};

const STATUSES = new Set(Object.keys(STATUS_TEXT).filter((s) => s !== "idle"));

export type GoalFrame =
  | { kind: "goal"; state: GoalState }
  | { kind: "browser"; request: BrowserOpenRequest }
  // A browser request for an address the window does not open.
  | { kind: "refused"; text: string }
  // A notification with the goal's prefix that does not read.
  | { kind: "ignore" };

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => !!v && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
const time = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);

function parsePayload(message: string, prefix: string): Json | null {
  try {
    const value: unknown = JSON.parse(message.slice(prefix.length));
    return isObject(value) && value.schema === 1 ? value : null;
  } catch {
    return null;
  }
}

function readResult(v: unknown): ValidatorResult | null {
  if (!isObject(v) || typeof v.command !== "string") return null;
  const exit = v.exitCode;
  return {
    command: v.command,
    exitCode: typeof exit === "number" && Number.isInteger(exit) ? exit : null,
    timedOut: v.timedOut === true,
    aborted: v.aborted === true,
    durationMs: count(v.durationMs),
    output: text(v.output) ?? "",
  };
}

function readFingerprint(v: unknown): WorkspaceFingerprint | undefined {
  if (!isObject(v) || typeof v.digest !== "string") return undefined;
  return { algorithm: text(v.algorithm) ?? "sha256", digest: v.digest, files: count(v.files), bytes: count(v.bytes) };
}

function readValidation(v: unknown): GoalValidation | undefined {
  if (!isObject(v)) return undefined;
  const status = v.status === "running" || v.status === "passed" || v.status === "failed" || v.status === "stale" ? v.status : null;
  if (!status) return undefined;
  const results = Array.isArray(v.results) ? v.results.map(readResult).filter((r): r is ValidatorResult => r !== null) : undefined;
  return {
    status,
    cwd: text(v.cwd),
    startedAt: time(v.startedAt),
    finishedAt: time(v.finishedAt),
    results,
    aborted: typeof v.aborted === "boolean" ? v.aborted : undefined,
    passed: typeof v.passed === "boolean" ? v.passed : undefined,
    workspaceFingerprint: readFingerprint(v.workspaceFingerprint),
    error: text(v.error),
  };
}

function readProgramRun(v: unknown): GoalProgramRun | undefined {
  if (!isObject(v) || typeof v.programId !== "string" || typeof v.currentStepId !== "string") return undefined;
  const program = isObject(v.program) ? v.program : {};
  const outcome = v.previousOutcome === "passed" || v.previousOutcome === "failed" ? v.previousOutcome : undefined;
  return { programId: v.programId, programName: text(program.name) ?? v.programId, currentStepId: v.currentStepId, previousOutcome: outcome };
}

const GATES = new Set(["pending", "review-passed", "changes-required", "blocked", "missing-review-verdict"]);

function readBuilder(v: unknown): GoalBuilder | undefined {
  if (!isObject(v) || v.enabled !== true) return undefined;
  const roster = Array.isArray(v.roster) ? v.roster.filter(isObject) : [];
  return {
    maxRounds: count(v.maxRounds),
    roundsUsed: count(v.roundsUsed),
    lastGate: typeof v.lastGate === "string" && GATES.has(v.lastGate) ? v.lastGate : "pending",
    roster: roster.map((p) => ({ id: text(p.id) ?? "", role: text(p.role) ?? "", model: text(p.model), thinking: text(p.thinking), scope: texts(p.scope) })),
  };
}

// The goal's last batch: its identity and whether the goal still waits for
// its result (pending, or cut short by a restart and not reconciled yet).
function readBatch(v: unknown): GoalBatch | undefined {
  if (!isObject(v) || typeof v.requestedAt !== "number" || !Number.isSafeInteger(v.requestedAt) || v.requestedAt <= 0) return undefined;
  const status = v.status === "pending-host" ? "pending-host" : "done";
  return { status, requestedAt: v.requestedAt, taskIds: texts(v.taskIds), recoveryRequired: v.recoveryRequired === true };
}

// The goal a state notification carries, with every field the panel reads
// checked; null for a record that is not a goal.
export function readGoal(v: Json): GoalRecord | null {
  if (typeof v.id !== "string" || typeof v.objective !== "string" || typeof v.status !== "string" || !STATUSES.has(v.status)) return null;
  const validators = texts(v.validators);
  return {
    schema: 1,
    id: v.id,
    status: v.status as GoalStatus,
    objective: v.objective,
    criteria: text(v.criteria),
    cwd: text(v.cwd) ?? "",
    validators: validators.length ? validators : undefined,
    checkpoint: text(v.checkpoint) ?? "",
    evidence: texts(v.evidence),
    continuations: count(v.continuations),
    maxContinuations: count(v.maxContinuations),
    maxDelegations: count(v.maxDelegations),
    delegationsUsed: count(v.delegationsUsed),
    parallelTasksUsed: count(v.parallelTasksUsed),
    stagnantContinuations: count(v.stagnantContinuations),
    startedAt: time(v.startedAt) ?? 0,
    maxDurationSeconds: count(v.maxDurationSeconds),
    elapsedSeconds: count(v.elapsedSeconds),
    activeSince: time(v.activeSince),
    updatedAt: time(v.updatedAt) ?? 0,
    pauseReason: text(v.pauseReason),
    validation: readValidation(v.validation),
    manualConfirmedAt: time(v.manualConfirmedAt),
    program: readProgramRun(v.program),
    builder: readBuilder(v.builder),
    parallelBatch: readBatch(v.parallelBatch),
  };
}

// The batch whose result the goal waits for, or null.
export function awaitedBatch(goal: GoalRecord | null | undefined): { goalId: string; requestedAt: number } | null {
  const batch = goal?.parallelBatch;
  if (!goal || !batch || (batch.status !== "pending-host" && !batch.recoveryRequired)) return null;
  return { goalId: goal.id, requestedAt: batch.requestedAt };
}

// Only plain web addresses without credentials are opened, whatever the
// agent asked for: the extension normalises them, and this is checked again
// here because the page hands the address to the desktop.
export function safeBrowserUrl(raw: string): string | null {
  if (raw.length > 2048) return null;
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.username || url.password) return null;
  return url.href;
}

// A frame of the agent that is one of the goal extension's notifications,
// read; null for every other frame.
export function readGoalFrame(frame: unknown): GoalFrame | null {
  if (!isObject(frame) || frame.type !== "extension_ui_request" || frame.method !== "notify" || typeof frame.message !== "string") return null;
  const message = frame.message;
  if (message.startsWith(GOAL_STATE_PREFIX)) {
    const payload = parsePayload(message, GOAL_STATE_PREFIX);
    if (!payload) return { kind: "ignore" };
    if (payload.status === "idle") return { kind: "goal", state: { schema: 1, status: "idle" } };
    const goal = readGoal(payload);
    return goal ? { kind: "goal", state: goal } : { kind: "ignore" };
  }
  if (message.startsWith(BROWSER_OPEN_PREFIX)) {
    const payload = parsePayload(message, BROWSER_OPEN_PREFIX);
    if (!payload || typeof payload.id !== "string" || typeof payload.url !== "string") return { kind: "ignore" };
    const url = safeBrowserUrl(payload.url);
    if (!url) return { kind: "refused", text: `O agente pediu para abrir um endereço que o Tarvo não abre: ${payload.url.slice(0, 200)}` };
    return { kind: "browser", request: { schema: 1, id: payload.id, url } };
  }
  return null;
}

// ------------------------------------------------------------- commands

export interface GoalForm {
  // A pipeline program to run instead of a free goal ("" for none): its
  // steps' prompts, limits and validators then apply.
  programId: string;
  objective: string;
  criteria: string;
  validators: string;
  maxContinuations: number;
  maxMinutes: number;
  // A Builder team: the goal then runs as rounds of parallel workers.
  team: TeamForm;
}

export const EMPTY_FORM: GoalForm = { programId: "", objective: "", criteria: "", validators: "", maxContinuations: 4, maxMinutes: 30, team: DEFAULT_TEAM };

// Whether the form holds the user's work: a text typed, a program chosen or
// the team other than the default (the limits alone are settings, not a
// goal).
export function formTyped(form: GoalForm): boolean {
  return form.programId !== "" || [form.objective, form.criteria, form.validators].some((t) => t.trim() !== "") || !sameTeam(form.team, EMPTY_FORM.team);
}

const MAX_GOAL_TEXT = 8000;
const MAX_VALIDATORS = 5;

const clamp = (n: number, low: number, high: number, fallback: number) => (Number.isFinite(n) ? Math.min(high, Math.max(low, Math.floor(n))) : fallback);

// The kept validator lines (blank lines and "#" comments dropped).
export function validatorLines(value: string): string[] {
  return value
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "" && !l.startsWith("#"));
}

// What keeps the form from being sent, or null. The extension checks the
// validator lines themselves and answers with its own message.
export function formProblem(form: GoalForm): string | null {
  const objective = form.objective.trim();
  if (!objective) return "Descreva o objetivo.";
  if (objective.length > MAX_GOAL_TEXT) return `O objetivo passa de ${MAX_GOAL_TEXT} caracteres.`;
  if (form.criteria.trim().length > MAX_GOAL_TEXT) return `Os critérios de aceite passam de ${MAX_GOAL_TEXT} caracteres.`;
  if (validatorLines(form.validators).length > MAX_VALIDATORS) return "Configure no máximo 5 comandos de validação.";
  if (form.programId && !isProgramId(form.programId)) {
    return "Este programa não pode ser executado: o nome da sua pasta não é um id de programa válido.";
  }
  if (!form.programId && form.team.enabled) return teamProblem(form.team);
  return null;
}

// The budgets as the extension takes them: 1 to 8 continuations, 60 to
// 7,200 seconds of active time.
export function budgets(form: GoalForm): { maxContinuations: number; maxSeconds: number } {
  return { maxContinuations: clamp(form.maxContinuations, 1, 8, 4), maxSeconds: clamp(form.maxMinutes, 1, 120, 30) * 60 };
}

// The prompt that starts a goal; every text travels in base64, so that no
// word of the user's can read as an option.
export function startCommand(form: GoalForm, idem: string): string {
  const { maxContinuations, maxSeconds } = budgets(form);
  const words = [`--objective64=${base64Text(form.objective.trim())}`];
  if (form.criteria.trim()) words.push(`--criteria64=${base64Text(form.criteria.trim())}`);
  const validators = validatorLines(form.validators);
  if (validators.length) words.push(`--validators64=${base64Text(validators.join("\n"))}`);
  if (form.team.enabled) words.push(`--builder64=${base64Text(JSON.stringify(teamJson(form.team)))}`);
  words.push(`--max=${maxContinuations}`, `--max-time=${maxSeconds}`, `--idem=${idem}`);
  return `/studio-goal start ${words.join(" ")}`;
}

// The prompt that starts a pipeline program's run: the user's objective and
// the validators for steps without their own, both in base64.
export function programStartCommand(form: GoalForm, idem: string): string {
  const words = [`--objective64=${base64Text(form.objective.trim())}`];
  const validators = validatorLines(form.validators);
  if (validators.length) words.push(`--validators64=${base64Text(validators.join("\n"))}`);
  words.push(`--idem=${idem}`);
  return `/studio-goal program start ${form.programId} ${words.join(" ")}`;
}

// How long the panel waits for the goal extension to report once it is
// asked (or once the agent is ready: the extension reports by itself then).
export const GOAL_ANSWER_MS = 10_000;

// What the panel says while it has no report: waiting for one; the agent
// is not running; or the agent was asked and said nothing in time.
export type GoalWait = "waiting" | "no-agent" | "silent" | null;

export function goalWait(goal: GoalRecord | null | undefined, agentRunning: boolean, silent: boolean): GoalWait {
  if (goal !== undefined) return null;
  if (!agentRunning) return "no-agent";
  return silent ? "silent" : "waiting";
}

export type GoalAction = "pause" | "resume" | "stop" | "validate" | "stop-validation" | "confirm-manual";

// A retried click sends the same key; the extension does nothing twice.
export function actionCommand(action: GoalAction | "status", idem?: string): string {
  if (action === "status") return "/studio-goal status";
  return `/studio-goal ${action} --idem=${idem}`;
}

const STOPPABLE: GoalStatus[] = ["active", "paused", "budget-limited", "blocked"];
const VALIDATABLE: GoalStatus[] = ["complete-pending-validation", "validation-failed", "validation-stale", "validated"];

// The actions the extension accepts in the goal's state, in panel order.
export function goalActions(goal: GoalRecord | null): GoalAction[] {
  if (!goal) return [];
  const actions: GoalAction[] = [];
  const validators = (goal.validators?.length ?? 0) > 0;
  if (goal.status === "active") actions.push("pause");
  if (goal.status === "paused") actions.push("resume");
  if (STOPPABLE.includes(goal.status)) actions.push("stop");
  if (validators && VALIDATABLE.includes(goal.status)) actions.push("validate");
  if (goal.status === "validation-running") actions.push("stop-validation");
  if (!validators && goal.status === "complete-pending-validation") actions.push("confirm-manual");
  return actions;
}

// A new goal may be started unless one runs; one that has not reached an
// end yet is replaced only after the user agrees.
export function canStart(goal: GoalRecord | null): boolean {
  return !goal || (goal.status !== "active" && goal.status !== "validation-running");
}

export function replacesUnfinished(goal: GoalRecord | null): boolean {
  return !!goal && !["stopped", "validated", "manual-confirmed"].includes(goal.status);
}

// ------------------------------------------------------------- display

// Active seconds so far: the stored ones and, while active, the running interval.
export function activeSeconds(goal: GoalRecord, now: number): number {
  const running = goal.status === "active" && goal.activeSince !== undefined ? Math.max(0, Math.floor((now - goal.activeSince) / 1000)) : 0;
  return goal.elapsedSeconds + running;
}

export function duration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return `${s} s`;
  const m = Math.floor(s / 60);
  return s % 60 ? `${m} min ${s % 60} s` : `${m} min`;
}

export type ResultTone = "ok" | "failed";

// One validator's outcome in a few words.
export function resultText(result: ValidatorResult): [string, ResultTone] {
  if (result.aborted) return ["interrompido", "failed"];
  if (result.timedOut) return ["tempo esgotado", "failed"];
  if (result.exitCode === null) return ["não iniciou", "failed"];
  if (result.exitCode === 0) return ["passou", "ok"];
  return [`saiu com ${result.exitCode}`, "failed"];
}

export function milliseconds(ms: number): string {
  return ms < 1000 ? `${ms} ms` : `${(ms / 1000).toFixed(1).replace(".", ",")} s`;
}
