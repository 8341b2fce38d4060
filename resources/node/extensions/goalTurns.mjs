// @ts-check
// What keeps an active goal moving and what bounds it: the decision at the
// end of each agent turn, the budget of the agent's native `task`
// delegations, and the tool through which the model records a checkpoint,
// declares the goal complete or blocks it.
import { createHash } from "node:crypto";

import { makeContinuationPrompt } from "./goalPrompts.mjs";
import { builderCompletionRefusal, hasPendingBatch, isBuilderMode } from "./goalParallel.mjs";
import { closePendingBatch } from "./goalParallelBatch.mjs";
import {
  clampWhole, cut, MAX_CHECKPOINT_CHARS, MAX_CONTINUATIONS, MAX_EVIDENCE_CHARS, MAX_EVIDENCE_ITEMS,
  MAX_GOAL_DELEGATIONS, timeSpent,
} from "./goalState.mjs";

/** @typedef {import("./goalState.mjs").Goal} Goal */
/** @typedef {import("./goalState.mjs").Ctx} Ctx */
/** @typedef {import("./goalState.mjs").GoalRuntime} GoalRuntime */

export const PROGRESS_TOOL = "vund_studio_goal_progress";
export const STAGNATION_LIMIT = 3;

/** @param {unknown} value */
const whole = (value) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/**
 * The class of a model error: errors that differ only in identifiers,
 * numbers or paths share it.
 * @param {unknown} text
 */
export function failureClassFingerprint(text) {
  const normalised = cut(String(text ?? ""), 500).toLowerCase()
    .replace(/[0-9a-f]{8}-[0-9a-f-]{27,}/g, "<id>")
    .replace(/\d+/g, "#")
    .replace(/(?:[a-z]:\\|\/)[^\s:]*/g, "<path>")
    .replace(/\s+/g, " ");
  if (!normalised) return "unknown";
  return createHash("sha256").update(normalised, "utf8").digest("hex").slice(0, 16);
}

/**
 * The agent's "session_stop": continue the goal with one more turn, or
 * leave it in a state that needs the user.
 * @param {GoalRuntime} rt @param {any} event @param {Ctx} ctx
 */
export function onTurnEnd(rt, event, ctx) {
  const goal = rt.goal;
  if (!goal || goal.status !== "active") return undefined;
  if (event?.signal?.aborted) {
    const closed = closePendingBatch(rt, goal, ctx, { retryable: true });
    rt.persist({ ...closed, status: "paused",
      pauseReason: "Execução interrompida pelo usuário. Revise o checkpoint antes de continuar." }, ctx);
    return undefined;
  }
  if (timeSpent(goal, rt.now())) {
    const closed = closePendingBatch(rt, goal, ctx, { retryable: false });
    rt.persist({ ...closed, status: "budget-limited",
      pauseReason: "Limite de tempo ativo atingido; revise o checkpoint antes de retomar." }, ctx);
    return undefined;
  }
  // The waiting message drives the next turn; nothing is counted for this one.
  if (ctx.hasPendingMessages()) return undefined;

  const next = countTurn(goal, event?.last_assistant_message?.errorMessage);
  if (next.status === "blocked") {
    rt.persist(next, ctx);
    return undefined;
  }
  if (whole(goal.continuations) >= clampWhole(goal.maxContinuations, 1, MAX_CONTINUATIONS, MAX_CONTINUATIONS)) {
    rt.persist({ ...next, status: "budget-limited", pauseReason: "Limite de continuações automáticas atingido." }, ctx);
    return undefined;
  }
  const stored = rt.persist({ ...next, continuations: whole(goal.continuations) + 1 }, ctx);
  return { continue: true, additionalContext: makeContinuationPrompt(stored, rt.now()) };
}

/**
 * Counts a finished turn against the stagnation rules: an error of the
 * same class, or no checkpoint since the last turn end, three times in a
 * row blocks the goal.
 * @param {Goal} goal @param {unknown} errorMessage
 * @returns {Goal}
 */
function countTurn(goal, errorMessage) {
  if (errorMessage) {
    const errorClass = failureClassFingerprint(errorMessage);
    const repeated = errorClass === goal.lastErrorFingerprint
      ? (typeof goal.repeatedFailureCount === "number" ? goal.repeatedFailureCount : 1) + 1
      : 1;
    const next = { ...goal, repeatedFailureCount: repeated, stagnantContinuations: repeated, lastErrorFingerprint: errorClass };
    return repeated >= STAGNATION_LIMIT
      ? { ...next, status: "blocked", pauseReason: "A mesma classe de erro se repetiu por três ciclos consecutivos." }
      : next;
  }
  if (goal.progressRevision === goal.consumedProgressRevision) {
    const stagnant = whole(goal.stagnantContinuations) + 1;
    const next = { ...goal, stagnantContinuations: stagnant, repeatedFailureCount: 0, lastErrorFingerprint: undefined };
    return stagnant >= STAGNATION_LIMIT
      ? { ...next, status: "blocked", pauseReason: "Três continuações sem checkpoint de progresso." }
      : next;
  }
  return { ...goal, consumedProgressRevision: goal.progressRevision, stagnantContinuations: 0,
    repeatedFailureCount: 0, lastErrorFingerprint: undefined };
}

/**
 * The agent's "tool_call": counts the native `task` tool's delegations of
 * an active goal and refuses those beyond its budget.
 * @param {GoalRuntime} rt @param {any} event @param {Ctx} ctx
 */
export function onToolCall(rt, event, ctx) {
  const goal = rt.goal;
  if (event?.toolName !== "task" || goal?.status !== "active") return undefined;
  const tasks = event.input?.tasks;
  const asked = Array.isArray(tasks) ? Math.max(1, tasks.length) : 1;
  const limit = typeof goal.maxDelegations === "number" ? goal.maxDelegations : MAX_GOAL_DELEGATIONS;
  const used = whole(goal.delegationsUsed);
  const remaining = Math.max(0, limit - used);
  if (asked > remaining) {
    const reason = `Este objetivo permite no máximo ${limit} tarefa(s) delegada(s); o orçamento restante é ${remaining}. Continue sem criar mais subagentes.`;
    rt.warn(ctx, reason);
    return { block: true, reason };
  }
  rt.persist({ ...goal, delegationsUsed: used + asked }, ctx);
  return undefined;
}

/** @param {string} text */
const refusal = (text) => ({ content: [{ type: "text", text }], isError: true });

const PROGRESS_ANSWERS = {
  paused: "Checkpoint verificável salvo; o objetivo continua pausado e não haverá continuação automática.",
  complete: "Conclusão declarada pelo modelo e pendente de validação independente no Studio.",
  blocked: "Objetivo pausado como bloqueado; nenhuma continuação automática será agendada.",
  progress: "Checkpoint do objetivo persistido na sessão Vund.",
};

/**
 * The progress tool's work.
 * @param {GoalRuntime} rt
 * @param {{ status: "progress" | "complete" | "blocked", summary: string, evidence?: string[] }} params
 * @param {Ctx} ctx
 */
export function recordProgress(rt, params, ctx) {
  const goal = rt.goal;
  if (hasPendingBatch(goal) && params.status !== "progress") {
    return refusal("O Studio ainda está executando o lote paralelo. Não marque o objetivo como bloqueado nem concluído antes do resultado do lote; registre apenas checkpoints intermediários ou aguarde o retorno.");
  }
  const whilePaused = params.status === "progress" && goal?.status === "paused";
  if (!goal || (!whilePaused && goal.status !== "active")) {
    return refusal("Não existe objetivo ativo nesta sessão; não alterei estado.");
  }
  if (timeSpent(goal, rt.now())) {
    rt.persist({ ...goal, status: "budget-limited",
      pauseReason: "Limite de tempo ativo atingido; valide o checkpoint antes de continuar." }, ctx);
    return refusal("Limite de tempo ativo atingido. O objetivo foi pausado; não aceitei novo progresso.");
  }
  const evidence = (Array.isArray(params.evidence) ? params.evidence : [])
    .map((item) => cut(item, MAX_EVIDENCE_CHARS)).filter(Boolean).slice(0, MAX_EVIDENCE_ITEMS);
  if (params.status === "complete" && isBuilderMode(goal)) {
    const refused = builderCompletionRefusal(goal, evidence);
    if (refused) return refusal(refused);
  }
  const kind = whilePaused ? "paused" : params.status;
  const status = { paused: "paused", complete: "complete-pending-validation", blocked: "blocked", progress: "active" }[kind];
  const stored = rt.persist({
    ...goal,
    status,
    checkpoint: cut(params.summary, MAX_CHECKPOINT_CHARS),
    evidence,
    progressRevision: whole(goal.progressRevision) + 1,
    stagnantContinuations: 0,
    pauseReason: kind === "paused" ? goal.pauseReason : kind === "blocked" ? cut(params.summary, 500) : undefined,
  }, ctx);
  return { content: [{ type: "text", text: PROGRESS_ANSWERS[kind] }], details: { status: stored.status } };
}

/**
 * @param {any} zevo @param {GoalRuntime} rt
 */
export function registerProgressTool(zevo, rt) {
  const z = zevo.zod;
  zevo.registerTool({
    name: PROGRESS_TOOL,
    label: "Atualizar objetivo do Studio",
    description: "Registra um checkpoint verificável no objetivo ativo do Vund Studio ou informa conclusão/bloqueio.",
    approval: "read",
    parameters: z.object({
      status: z.enum(["progress", "complete", "blocked"]),
      summary: z.string().min(1).max(MAX_CHECKPOINT_CHARS),
      evidence: z.array(z.string().max(MAX_EVIDENCE_CHARS)).max(MAX_EVIDENCE_ITEMS).optional(),
    }),
    execute: async (/** @type {string} */ toolCallId, /** @type {any} */ params, /** @type {AbortSignal} */ signal,
      /** @type {unknown} */ onUpdate, /** @type {Ctx} */ ctx) => recordProgress(rt, params, ctx),
  });
}
