// @ts-check
// `/studio-goal parallel result`: the front end brings the host's result
// of the pending batch back, and the goal continues, stops for a human
// decision, or (a Builder round asked to change its work) is told to start
// the next round on the preserved candidate.
import { decodeBase64Option, optionOf } from "./goalOptions.mjs";
import { makeContinuationPrompt } from "./goalPrompts.mjs";
import { closedAsCancelled, isBuilderMode, savedRoster, storedCount } from "./goalParallel.mjs";
import { MAX_BUILDER_TASKS_PER_GOAL } from "./goalParallelPlan.mjs";
import {
  builderCorrectionCheckpoint, builderGateForResult, idsOf, outcomeText, validationFailed, validationSummary,
} from "./goalParallelResult.mjs";

/** @typedef {import("./goalState.mjs").Goal} Goal */
/** @typedef {import("./goalState.mjs").Ctx} Ctx */
/** @typedef {import("./goalState.mjs").GoalRuntime} GoalRuntime */

export const NO_PENDING_TEXT = "Não há lote paralelo pendente para receber resultado.";
export const MISMATCH_TEXT = "O resultado não corresponde à rodada do Builder que está sendo reconciliada; ele foi ignorado.";
export const MALFORMED_TEXT = "Resultado de paralelismo malformado; ignorado.";
export const CANCELLED_TEXT = "Workers interrompidos. Nenhuma alteração parcial foi integrada.";

const STOP_TEXTS = {
  blocked: "Um revisor marcou a entrega como bloqueada. Confira o parecer e retome após resolver o impedimento.",
  "missing-review-verdict": "A revisão não apresentou um veredito explícito. Confira o parecer e retome o objetivo.",
  rounds: "Limite de rodadas do Builder atingido com alterações solicitadas. Revise os achados e retome o objetivo.",
};

const PARTIAL_TEXTS = {
  noCheckpoint: "O Builder não pode reaproveitar esta rodada com segurança: falta um candidato/branch limpo ou a base do projeto mudou. Confira os worktrees preservados antes de retomar.",
  rounds: "Limite de rodadas do Builder atingido com alterações solicitadas. Revise os achados e retome com uma decisão humana.",
  budget: "O orçamento de workers não comporta outra rodada do Builder. Revise os achados e ajuste a equipe/orçamento.",
};

/** @param {unknown} value */
const isObject = (value) => !!value && typeof value === "object" && !Array.isArray(value);

/**
 * @param {GoalRuntime} rt @param {string} argument @param {Ctx} ctx
 */
export function handleParallelResult(rt, argument, ctx) {
  const goal = rt.goal;
  const batch = goal?.parallelBatch;
  const waiting = batch?.recoveryRequired === true;
  if (!goal || !isObject(batch) || (batch.status !== "pending-host" && !waiting)) return rt.warn(ctx, NO_PENDING_TEXT);
  const goalId = optionOf(argument, "goalId");
  const at = optionOf(argument, "requestedAt");
  const matches = goalId !== null && /^[A-Za-z0-9_-]+$/.test(goalId) && goalId === goal.id &&
    at !== null && /^\d+$/.test(at) && Number(at) === batch.requestedAt;
  if (((goalId !== null || at !== null) && !matches) || (waiting && !matches)) return rt.warn(ctx, MISMATCH_TEXT);
  let result;
  try {
    result = JSON.parse(decodeBase64Option(optionOf(argument, "result64")) ?? "");
  } catch {
    result = null;
  }
  if (!isObject(result)) return rt.warn(ctx, MALFORMED_TEXT);
  let next = goal;
  if (waiting) {
    const { recoveryRequired, ...rest } = batch;
    next = { ...next, parallelBatch: rest };
    if (result.ok === true && isBuilderMode(goal)) {
      next.builder = { ...goal.builder, roundsUsed: Math.max(storedCount(goal.builder.roundsUsed), storedCount(batch.builderRound)), lastGate: "pending" };
    }
  }
  if (result.cancelled === true || result.stage === "aborted") return takeCancelled(rt, next, result, ctx);
  if (result.ok === true) return takeIntegrated(rt, next, result, ctx);
  return takePartial(rt, next, result, ctx);
}

/** @param {GoalRuntime} rt @param {Goal} goal @param {any} result @param {Ctx} ctx */
function takeCancelled(rt, goal, result, ctx) {
  const closed = goal.parallelBatch.status === "pending-host"
    ? closedAsCancelled(goal, { retryable: goal.status === "paused" }, result)
    : { ...goal, parallelBatch: { ...goal.parallelBatch, status: "done", result } };
  rt.persist(closed, ctx);
  rt.info(ctx, CANCELLED_TEXT);
}

/** @param {GoalRuntime} rt @param {Goal} goal @param {any} result @param {Ctx} ctx */
function takeIntegrated(rt, goal, result, ctx) {
  const builder = isBuilderMode(goal);
  const batch = goal.parallelBatch;
  const gate = builder ? builderGateForResult(batch.tasks, result) : null;
  /** @type {string | null} */
  let stop = null;
  if (gate === "blocked" || gate === "missing-review-verdict") stop = STOP_TEXTS[/** @type {"blocked" | "missing-review-verdict"} */ (gate)];
  else if (builder && gate !== "review-passed" && storedCount(goal.builder.roundsUsed) >= storedCount(goal.builder.maxRounds)) {
    stop = STOP_TEXTS.rounds;
  }
  const stored = rt.persist({
    ...goal,
    ...(stop ? { status: "blocked", pauseReason: stop } : {}),
    ...(builder ? { builder: { ...goal.builder, lastGate: gate, resume: null,
      targetBaseCommit: typeof result.targetBaseCommit === "string" ? result.targetBaseCommit : goal.builder.targetBaseCommit } } : {}),
    parallelBatch: { ...batch, status: "done", result },
  }, ctx);
  if (stop) return rt.warn(ctx, stop);
  if (stored.status !== "active") {
    return rt.info(ctx, "Lote integrado; a execução foi pausada/parada antes da continuação. " +
      (validationFailed(result.combinedValidation)
        ? "A validação pós-integração não passou; confira os detalhes no painel antes de retomar."
        : "Nenhuma nova instrução foi enviada ao modelo."));
  }
  const merged = idsOf(result.merged);
  const summary = validationSummary(result.combinedValidation);
  rt.zevo.sendUserMessage(builder
    ? makeContinuationPrompt(stored, rt.now()) + "\n\n" +
      `Resultado da integração: as tarefas de implementação (${merged || "nenhuma alteração listada"}) foram integradas. ${summary}`
    : `Resultado do lote paralelo: todas as tarefas (${merged}) foram integradas com sucesso ao workspace atual. ${summary} Chame vund_studio_goal_progress quando apropriado.`);
}

/** @param {GoalRuntime} rt @param {Goal} goal @param {any} result @param {Ctx} ctx */
function takePartial(rt, goal, result, ctx) {
  const outcome = outcomeText(result);
  const builder = isBuilderMode(goal);
  const batch = goal.parallelBatch;
  const gate = builder ? builderGateForResult(batch.tasks, result) : null;
  const checkpoint = gate === "changes-required" ? builderCorrectionCheckpoint(goal, batch.tasks, result) : null;
  const used = storedCount(goal.builder?.roundsUsed);
  const max = storedCount(goal.builder?.maxRounds);
  const roster = builder ? savedRoster(goal) : null;
  const fits = Array.isArray(roster) && roster.length <= MAX_BUILDER_TASKS_PER_GOAL - storedCount(goal.parallelTasksUsed);
  const retry = builder && goal.status === "active" && gate === "changes-required" && checkpoint !== null && used < max && fits;
  const reason = retry ? null
    : gate === "changes-required" && !checkpoint ? PARTIAL_TEXTS.noCheckpoint
    : gate === "changes-required" && used >= max ? PARTIAL_TEXTS.rounds
    : gate === "changes-required" && !fits ? PARTIAL_TEXTS.budget
    : `Lote paralelo com resultado parcial: ${outcome}. Decisão humana necessária antes de continuar.`;
  const stored = rt.persist({
    ...goal,
    status: retry ? "active" : "blocked",
    pauseReason: reason ?? undefined,
    ...(builder ? { builder: { ...goal.builder, lastGate: gate,
      ...(checkpoint ? { targetBaseCommit: checkpoint.targetBaseCommit, resume: checkpoint } : {}) } } : {}),
    parallelBatch: { ...batch, status: "done", result },
  }, ctx);
  if (!retry || !checkpoint) return rt.warn(ctx, `Lote paralelo bloqueado para decisão humana. ${outcome} · ${reason}`);
  rt.info(ctx, `A revisão pediu ajustes. O Builder vai solicitar automaticamente a rodada ${used + 1}/${max} sobre o candidato preservado.`);
  rt.zevo.sendUserMessage(makeContinuationPrompt(stored, rt.now()) + "\n\n" +
    `A revisão independente pediu CHANGES. O candidato ${checkpoint.candidateCommit} e as branches de recuperação foram preservados. Planeje uma correção focada nos pareceres acima e inicie agora a próxima rodada do Builder com o roster salvo; o host criará as novas worktrees a partir desse SHA e promoverá somente o próximo candidato aprovado. Rodada ${used}/${max} concluída; limite de workers respeitado.`);
}
