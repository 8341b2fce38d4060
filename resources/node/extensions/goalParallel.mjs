// @ts-check
// A goal's Builder side as the rest of the goal extension reads it: what
// its `builder` and `parallelBatch` records allow (resume, completion, the
// saved roster, the continuation prompt's Builder entries) and the record
// of a batch closed as cancelled. It imports only the plan, so the batch,
// its outcome and the prompts can all build on it without a circle.
//
// Asking for a batch, cancelling and closing it live in goalParallelBatch.mjs;
// taking its result back in goalParallelOutcome.mjs; the plan and the roles
// in goalParallelPlan.mjs; reading a result in goalParallelResult.mjs.

/** @typedef {import("./goalState.mjs").Goal} Goal */
/** @typedef {import("./goalState.mjs").Ctx} Ctx */
/** @typedef {import("./goalState.mjs").GoalRuntime} GoalRuntime */

import { MAX_BUILDER_TASKS_PER_GOAL } from "./goalParallelPlan.mjs";

export { MAX_BUILDER_TASKS_PER_GOAL };
export const RESULT_WORKERS_CHARS = 13000;

/** @param {Goal | null} goal */
export const isBuilderMode = (goal) => goal?.builder?.enabled === true;
/** The host is still working on the goal's batch. @param {Goal | null} goal */
export const hasPendingBatch = (goal) => goal?.parallelBatch?.status === "pending-host";
/** A batch cut short by a restart waits for its real outcome. @param {Goal | null} goal */
export const awaitsReconciliation = (goal) => goal?.parallelBatch?.recoveryRequired === true;

/** A count kept in the records: a positive whole number, else 0. @param {unknown} value */
export const storedCount = (value) => (typeof value === "number" && Number.isInteger(value) && value > 0 ? value : 0);
/** @param {unknown} value */
const whole = (value) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
/** @param {unknown} list */
const texts = (list) => (Array.isArray(list) ? list.filter((item) => typeof item === "string" && item) : []);

/**
 * Why a Builder goal may not be declared complete yet, or null.
 * @param {Goal} goal @param {string[]} evidence the cleaned evidence of the call
 */
export function builderCompletionRefusal(goal, evidence) {
  const gate = goal.builder?.lastGate;
  if (gate !== "review-passed") {
    return `O Builder ainda não tem aprovação independente explícita (gate atual: ${gate || "pendente"}). Aguarde ou corrija a revisão antes de concluir.`;
  }
  if (evidence.length === 0) return "A conclusão do Builder exige evidências concretas relacionadas aos critérios de aceite.";
  const validation = goal.parallelBatch?.result?.combinedValidation;
  if (texts(goal.validators).length > 0 && (!goal.parallelBatch?.result || validation?.status === "failed")) {
    return "A validação pós-integração mais recente falhou. Corrija os resultados e rode um novo lote antes de concluir o Builder.";
  }
  return null;
}

/** @param {any} participant */
const rosterItem = (participant) =>
  `${participant?.role || "agente"}:${participant?.model || "automático"}:${participant?.thinking || "auto"}`;

/** @param {any} worker @param {any[]} tasks */
function workerReport(worker, tasks) {
  const task = tasks.find((t) => t?.id === worker?.taskId);
  const kind = worker?.outputMode === "analysis" ? "análise independente" : "implementação";
  const loaded = texts(worker?.skillsLoaded);
  const missing = texts(worker?.skillsMissing);
  const head = `- ${worker?.taskId} · ${task?.role || "agente"} · ${kind} · skills carregadas: ${loaded.join(", ") || "nenhuma"}` +
    (missing.length > 0 ? ` · skills indisponíveis: ${missing.join(", ")}` : "");
  const reply = typeof worker?.assistantReply === "string" && worker.assistantReply ? worker.assistantReply : "Sem parecer final informado.";
  return head + "\n" + reply;
}

/**
 * The continuation prompt's Builder entries: none outside Builder mode.
 * @param {Goal} goal
 * @returns {string[]}
 */
export function builderContinuationEntries(goal) {
  if (!isBuilderMode(goal)) return [];
  const builder = goal.builder;
  const roster = Array.isArray(builder.roster) && builder.roster.length > 0
    ? builder.roster.map(rosterItem).join(", ")
    : "legado não disponível";
  const entries = [
    `MODO BUILDER: ciclo ${whole(builder.roundsUsed)}/${whole(builder.maxRounds)}; workers usados ${whole(goal.parallelTasksUsed)}/${MAX_BUILDER_TASKS_PER_GOAL}.`,
    `Gate persistido: ${builder.lastGate || "pending"}. Use sempre o roster salvo (${roster}); não troque por conta própria modelo, pensamento, papel ou ordem dos participantes. Leia os pareceres reais do lote mais recente. Com CHANGES ou validação falha, corrija apenas achados com evidência e rode um novo lote. Com PASS, compare as evidências com os critérios de aceite e só conclua quando os validadores apropriados tiverem passado. Se as evidências não bastarem, marque BLOCKED ou peça uma decisão humana. Nunca ultrapasse as rodadas, os workers ou o tempo gravados.`,
  ];
  const workers = goal.parallelBatch?.result?.workers;
  if (Array.isArray(workers) && workers.length > 0) {
    const tasks = Array.isArray(goal.parallelBatch.tasks) ? goal.parallelBatch.tasks : [];
    const reports = workers.map((worker) => workerReport(worker, tasks)).join("\n\n");
    entries.push("PARECERES REAIS DO ÚLTIMO LOTE:\n" + reports.slice(0, RESULT_WORKERS_CHARS));
  }
  return entries;
}

/**
 * The roster a Builder round uses: the saved one, else the tasks of the
 * goal's last batch.
 * @param {Goal} goal
 */
export function savedRoster(goal) {
  const roster = goal.builder?.roster;
  if (Array.isArray(roster) && roster.length > 0) return roster;
  return Array.isArray(goal.parallelBatch?.tasks) ? goal.parallelBatch.tasks : roster;
}

/**
 * The goal with its pending batch closed as cancelled: a retryable close
 * of the current Builder round gives the round back.
 * @param {Goal} goal @param {{ retryable: boolean, restart?: boolean }} how @param {any} result
 * @returns {Goal}
 */
export function closedAsCancelled(goal, how, result) {
  const batch = goal.parallelBatch;
  const closed = { ...goal, parallelBatch: { ...batch, status: "done", result, ...(how.restart ? { recoveryRequired: true } : {}) } };
  if (!isBuilderMode(goal)) return closed;
  const used = storedCount(goal.builder.roundsUsed);
  const giveBack = how.retryable && storedCount(batch.builderRound) === used;
  return {
    ...closed,
    builder: giveBack
      ? { ...goal.builder, roundsUsed: Math.max(0, used - 1), lastGate: "pending" }
      : { ...goal.builder, lastGate: "missing-review-verdict" },
  };
}
