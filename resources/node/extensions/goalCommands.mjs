// @ts-check
// The `studio-goal` command through which the front end drives a goal
// (status, start, pause, resume, stop, validate, stop-validation,
// confirm-manual), its argument rules, and the restoration of the goal
// when the agent opens a session or switches branch.
import { realpathSync } from "node:fs";

import { decodeBase64Option, optionName, optionOf, optionValue } from "./goalOptions.mjs";
import { fingerprintWorkspace, parseValidationCommands, runValidationCommands } from "./goalValidation.mjs";
import { makeContinuationPrompt, makeInitialPrompt } from "./goalPrompts.mjs";
import { advanceProgramRun, programSubcommand } from "./goalPrograms.mjs";
import { awaitsReconciliation, hasPendingBatch } from "./goalParallel.mjs";
import { closePendingBatch, parallelSubcommand, requestBatchCancel, startBuilderTeam } from "./goalParallelBatch.mjs";
import { normalizeBuilderConfig, rosterOf } from "./goalParallelPlan.mjs";
import {
  clampWhole, cut, DEFAULT_CONTINUATIONS, DEFAULT_GOAL_DURATION_SECONDS, MAX_CONTINUATIONS, MAX_GOAL_DELEGATIONS,
  MAX_GOAL_DURATION_SECONDS, MAX_OBJECTIVE_CHARS, MIN_GOAL_DURATION_SECONDS, newGoal, sessionFolder, timeSpent,
} from "./goalState.mjs";

/** @typedef {import("./goalState.mjs").Goal} Goal */
/** @typedef {import("./goalState.mjs").Ctx} Ctx */
/** @typedef {import("./goalState.mjs").GoalRuntime} GoalRuntime */

export const COMMAND_NAME = "studio-goal";
export const COMMAND_DESCRIPTION = "Controlar o objetivo autônomo do Vund Studio (start, pause, resume, stop, status)";
export const RETRY_TEXT = "Comando já processado (nova tentativa da mesma solicitação); nenhuma ação repetida.";
export const UNKNOWN_ACTION_TEXT =
  "Ação desconhecida. Use start, pause, resume, stop, validate, confirm-manual, stop-validation ou status.";
export const START_USAGE_TEXT = "Uso: /studio-goal start <objetivo> [--max=1..8] [--max-time=60..7200]";

// ---------------------------------------------------------------- arguments

const IDEM_KEY = /^[A-Za-z0-9_-]{1,128}$/;

/**
 * A command's argument text: the sub-command, its argument (the other
 * words joined by single blanks, any `--idem` option removed) and the
 * idempotency key when a valid one was given.
 * @param {unknown} text
 * @returns {{ action: string, argument: string, idem: string | null }}
 */
export function parseStudioGoalArgs(text) {
  const words = typeof text === "string" ? text.trim().split(/\s+/).filter(Boolean) : [];
  const [action = "status", ...rest] = words;
  const idemWords = rest.filter((word) => optionName(word) === "idem");
  const first = idemWords.length > 0 ? optionValue(idemWords[0]) : null;
  return {
    action,
    argument: rest.filter((word) => optionName(word) !== "idem").join(" "),
    idem: first !== null && IDEM_KEY.test(first) ? first : null,
  };
}

/** A whole number option, or null. @param {string | null} value */
const wholeOption = (value) => (value !== null && /^[+-]?\d+$/.test(value) ? Number(value) : null);

const BUDGET_OPTIONS = new Set(["max", "max-continuations", "max-time"]);

/**
 * The options and objective of `start`.
 * @param {string} argument
 */
export function readStartOptions(argument) {
  const continuations = wholeOption(optionOf(argument, "max", "max-continuations"));
  const seconds = wholeOption(optionOf(argument, "max-time"));
  const objective64 = decodeBase64Option(optionOf(argument, "objective64"));
  const plain = argument.split(" ").filter((word) => !BUDGET_OPTIONS.has(optionName(word) ?? "")).join(" ");
  return {
    maxContinuations: clampWhole(continuations ?? DEFAULT_CONTINUATIONS, 1, MAX_CONTINUATIONS, DEFAULT_CONTINUATIONS),
    maxDurationSeconds: clampWhole(seconds ?? DEFAULT_GOAL_DURATION_SECONDS, MIN_GOAL_DURATION_SECONDS,
      MAX_GOAL_DURATION_SECONDS, DEFAULT_GOAL_DURATION_SECONDS),
    objective: cut(objective64 && objective64.trim() ? objective64 : plain, MAX_OBJECTIVE_CHARS),
    criteria: cut(decodeBase64Option(optionOf(argument, "criteria64")) ?? "", MAX_OBJECTIVE_CHARS),
    validators: decodeBase64Option(optionOf(argument, "validators64")) ?? "",
    builder: optionOf(argument, "builder64"),
  };
}

// ----------------------------------------------------------- sub-commands

/** @typedef {(rt: GoalRuntime, argument: string, ctx: Ctx) => Promise<void> | void} Subcommand */

/** @type {Subcommand} */
export function status(rt, argument, ctx) {
  const goal = rt.goal;
  if (goal?.status === "validated") {
    const reason = staleReason(goal, ctx);
    if (reason) {
      rt.persist({ ...goal, status: "validation-stale", pauseReason: reason,
        validation: { ...goal.validation, status: "stale", passed: false, error: reason } }, ctx);
      return;
    }
  }
  rt.notifyState(ctx);
}

/**
 * Why a validated goal's files no longer match its validation, or null.
 * @param {Goal} goal @param {Ctx} ctx
 */
function staleReason(goal, ctx) {
  const unsure = "Não foi possível confirmar que o workspace continua igual ao validado: ";
  const expected = goal.validation?.workspaceFingerprint?.digest;
  if (typeof expected !== "string") return unsure + "Esta validação não tem um fingerprint do workspace.";
  try {
    const current = fingerprintWorkspace(goal.cwd || sessionFolder(ctx));
    if (current.digest === expected) return null;
    return "Os arquivos do projeto mudaram desde a validação. Execute os validadores novamente antes de considerar o objetivo pronto.";
  } catch (error) {
    return unsure + messageOf(error);
  }
}

/** @param {unknown} error */
const messageOf = (error) => (error instanceof Error ? error.message : String(error));

/** @type {Subcommand} */
function start(rt, argument, ctx) {
  const options = readStartOptions(argument);
  /** @type {{ maxRounds: number, tasks: any[] } | null} */
  let team = null;
  if (options.builder !== null) {
    const read = readBuilderTeam(options.builder);
    if (typeof read === "string") return rt.warn(ctx, read);
    team = read;
  }
  if (!options.objective) return rt.warn(ctx, START_USAGE_TEXT);
  /** @type {string[]} */
  let validators = [];
  if (options.validators.trim()) {
    try {
      validators = parseValidationCommands(options.validators).map((command) => command.display);
    } catch (error) {
      return rt.warn(ctx, messageOf(error));
    }
  }
  if (rt.goal?.status === "active") {
    return rt.refuse(ctx, "Já existe um objetivo ativo nesta sessão. Pause ou pare antes de iniciar outro.");
  }
  // A validation of the goal being replaced stops here; its outcome is
  // not stored over the new goal.
  rt.validation?.abort();
  const fresh = newGoal(rt, ctx, {
    objective: options.objective, criteria: options.criteria, validators,
    maxContinuations: options.maxContinuations, maxDelegations: MAX_GOAL_DELEGATIONS,
    maxDurationSeconds: options.maxDurationSeconds,
  });
  if (team) {
    // No prompt: the model first hears of the goal when the first round's
    // result comes back.
    rt.persist({ ...fresh, builder: { enabled: true, maxRounds: team.maxRounds, roundsUsed: 0, lastGate: "pending",
      targetBaseCommit: null, resume: null, roster: rosterOf(team.tasks) } }, ctx);
    return startBuilderTeam(rt, ctx, team.tasks, team.maxRounds);
  }
  const goal = rt.persist(fresh, ctx);
  rt.info(ctx, "Objetivo iniciado. O Vund continuará automaticamente dentro do limite configurado.");
  rt.zevo.sendUserMessage(makeInitialPrompt(goal));
}

/**
 * The Builder team of `--builder64`, or the message that refuses it.
 * @param {string} value
 * @returns {{ maxRounds: number, tasks: any[] } | string}
 */
function readBuilderTeam(value) {
  let config;
  try {
    config = JSON.parse(decodeBase64Option(value) ?? "");
  } catch {
    return "Não consegui ler a configuração do Builder.";
  }
  const team = normalizeBuilderConfig(config);
  return team.ok ? team : team.message;
}

/** @type {Subcommand} */
function pause(rt, argument, ctx) {
  const goal = rt.goal;
  if (goal?.status !== "active") return rt.refuse(ctx, "Não há objetivo ativo para pausar.");
  const pending = requestBatchCancel(rt, goal, ctx);
  if (timeSpent(goal, rt.now())) {
    rt.persist({ ...goal, status: "budget-limited", pauseReason: "Limite de tempo ativo atingido antes da pausa." }, ctx);
    return rt.warn(ctx, "O objetivo atingiu o limite de tempo ativo.");
  }
  rt.persist({ ...goal, status: "paused", pauseReason: "Pausado pelo usuário" }, ctx);
  rt.info(ctx, pending
    ? "Pausa solicitada; o Studio está interrompendo os workers. A rodada continuará pendente até a confirmação do host."
    : "Objetivo pausado. A execução atual pode terminar; nenhuma nova continuação será agendada.");
}

/** @type {Subcommand} */
function resume(rt, argument, ctx) {
  const goal = rt.goal;
  if (goal?.status !== "paused") return rt.refuse(ctx, "Só é possível retomar um objetivo pausado.");
  if (awaitsReconciliation(goal)) {
    return rt.refuse(ctx, "A rodada do Builder ainda está sendo reconciliada com o journal local. Consulte o status novamente antes de retomar.");
  }
  if (hasPendingBatch(goal)) {
    return rt.refuse(ctx, "Aguarde o Studio confirmar a interrupção dos workers antes de retomar o Builder.");
  }
  if (timeSpent(goal, rt.now())) {
    rt.persist({ ...goal, status: "budget-limited",
      pauseReason: "Limite de tempo ativo atingido enquanto o objetivo estava pausado." }, ctx);
    return rt.warn(ctx, "O objetivo atingiu o limite de tempo ativo e não será retomado.");
  }
  // No activeSince: the paused time is not counted.
  const stored = rt.persist({ ...goal, status: "active", pauseReason: undefined, activeSince: undefined }, ctx);
  rt.zevo.sendUserMessage(makeContinuationPrompt(stored, rt.now()));
}

const STOPPABLE = new Set(["active", "paused", "budget-limited", "blocked"]);

/** @type {Subcommand} */
function stop(rt, argument, ctx) {
  const goal = rt.goal;
  if (!goal || !STOPPABLE.has(goal.status)) return rt.refuse(ctx, "Não há objetivo em andamento para parar.");
  const pending = requestBatchCancel(rt, goal, ctx);
  rt.persist({ ...goal, status: "stopped", pauseReason: "Parado pelo usuário" }, ctx);
  rt.info(ctx, pending
    ? "Parada solicitada; o Studio está interrompendo os workers. A rodada continuará pendente até a confirmação do host."
    : "Objetivo parado. O histórico e os arquivos do projeto foram preservados.");
}

const VALIDATABLE = new Set(["complete-pending-validation", "validation-failed", "validation-stale", "validated"]);

/** @param {GoalRuntime} rt @param {string} argument @param {Ctx} ctx */
async function validate(rt, argument, ctx) {
  const goal = rt.goal;
  if (!goal || !VALIDATABLE.has(goal.status)) {
    return rt.refuse(ctx, "Só é possível validar um objetivo que o modelo declarou concluído.");
  }
  const validators = Array.isArray(goal.validators) ? goal.validators : [];
  if (validators.length === 0) {
    return rt.refuse(ctx, "Este objetivo não tem comandos de validação independente configurados.");
  }
  let folder;
  try {
    // Exact comparison: on Linux two folders whose names differ in case
    // are two projects.
    folder = realpathSync(goal.cwd);
    if (realpathSync(sessionFolder(ctx)) !== folder) {
      return rt.warn(ctx, "A pasta de trabalho mudou desde o início deste objetivo. Não executei os validadores.");
    }
  } catch (error) {
    return rt.warn(ctx, "A pasta de trabalho do objetivo não está acessível; não executei os validadores. " + messageOf(error));
  }
  const handle = new AbortController();
  rt.validation = handle;
  const startedAt = rt.now();
  const running = rt.persist({ ...goal, status: "validation-running", pauseReason: undefined,
    validation: { status: "running", cwd: folder, startedAt } }, ctx);
  try {
    await runAndRecord(rt, running, validators, folder, handle.signal, ctx);
  } finally {
    if (rt.validation === handle) rt.validation = null;
  }
}

/**
 * Runs a goal's validators and stores the outcome, unless the goal was
 * replaced or restored meanwhile.
 * @param {GoalRuntime} rt @param {Goal} running @param {string[]} validators @param {string} folder
 * @param {AbortSignal} signal @param {Ctx} ctx
 */
async function runAndRecord(rt, running, validators, folder, signal, ctx) {
  const stillOurs = () => rt.goal?.id === running.id && rt.goal.status === "validation-running";
  let run;
  try {
    run = await runValidationCommands(validators.join("\n"), folder, { signal });
  } catch (error) {
    if (!stillOurs()) return;
    const message = messageOf(error);
    rt.persist({ ...running, status: "validation-failed", pauseReason: "A validação independente não pôde ser iniciada.",
      validation: { status: "failed", cwd: folder, startedAt: running.validation.startedAt, finishedAt: rt.now(),
        error: cut(message, 1000) } }, ctx);
    return rt.warn(ctx, "Validação independente não iniciada: " + message);
  }
  if (!stillOurs()) return;
  let fingerprint;
  let fingerprintText;
  if (run.passed) {
    try {
      fingerprint = fingerprintWorkspace(folder);
    } catch (error) {
      fingerprintText = "Os comandos passaram, mas o Studio não conseguiu registrar o estado dos arquivos: " + messageOf(error);
    }
  }
  const verified = run.passed && fingerprint !== undefined;
  const stored = rt.persist({
    ...running,
    status: verified ? "validated" : "validation-failed",
    validation: { status: verified ? "passed" : "failed", ...run, workspaceFingerprint: fingerprint,
      error: run.aborted ? "Validação interrompida pelo usuário." : fingerprintText },
    pauseReason: verified ? undefined
      : run.aborted ? "Validação interrompida pelo usuário; execute novamente quando quiser."
      : fingerprintText ?? "Um ou mais comandos de validação falharam; corrija e execute a validação novamente.",
  }, ctx);
  if (verified) rt.info(ctx, "Validação independente concluída: comandos aprovados e estado do workspace registrado.");
  else rt.warn(ctx, fingerprintText ?? (run.aborted
    ? "Validação interrompida; consulte a saída parcial no painel."
    : "Validação independente falhou. Consulte os comandos e resultados registrados no painel."));
  if (!run.aborted) advanceProgramRun(rt, stored, verified ? "passed" : "failed", ctx);
}

/** @type {Subcommand} */
function stopValidation(rt, argument, ctx) {
  if (!rt.validation) return rt.warn(ctx, "Não há validação independente em execução.");
  rt.validation.abort();
  rt.info(ctx, "Interrupção solicitada; encerrando o processo de validação e seus descendentes…");
}

/** @type {Subcommand} */
function confirmManual(rt, argument, ctx) {
  const goal = rt.goal;
  if (goal?.status !== "complete-pending-validation") {
    return rt.refuse(ctx, "A revisão manual só pode ser confirmada após o modelo declarar a conclusão e antes de outra decisão final.");
  }
  if (Array.isArray(goal.validators) && goal.validators.length > 0) {
    return rt.refuse(ctx, "Este objetivo tem validadores independentes configurados. Execute-os em vez de confirmar uma revisão manual.");
  }
  const now = rt.now();
  const stored = rt.persist({ ...goal, status: "manual-confirmed", manualConfirmedAt: now, pauseReason: undefined }, ctx);
  rt.info(ctx, `Revisão manual registrada em ${new Date(now).toLocaleString("pt-BR")}. Nenhum validador foi executado.`);
  advanceProgramRun(rt, stored, "passed", ctx);
}

/** @type {Map<string, Subcommand | null>} */
const SUBCOMMANDS = new Map([
  ["status", status], ["start", start], ["pause", pause], ["resume", resume], ["stop", stop],
  ["validate", validate], ["stop-validation", stopValidation], ["confirm-manual", confirmManual],
  ["parallel", parallelSubcommand], ["program", programSubcommand],
]);

/**
 * The command's handler: idempotency first, then the sub-command.
 * @param {GoalRuntime} rt @param {unknown} text @param {Ctx} ctx
 */
export async function runStudioGoal(rt, text, ctx) {
  const { action, argument, idem } = parseStudioGoalArgs(text);
  if (action !== "status" && idem !== null && !rt.rememberKey(idem)) {
    rt.info(ctx, RETRY_TEXT);
    return status(rt, "", ctx);
  }
  const subcommand = SUBCOMMANDS.get(action);
  if (!subcommand) return rt.warn(ctx, UNKNOWN_ACTION_TEXT);
  return subcommand(rt, argument, ctx);
}

// ---------------------------------------------------------- restoration

const RESTORE_TEXTS = {
  session_start: {
    paused: "Retomada pendente de reconciliação após reconexão. Revise o checkpoint e pressione Continuar.",
    validationError: "A sessão foi encerrada durante a validação; confira o resultado parcial e execute novamente.",
    validationReason: "A validação foi interrompida por encerramento da sessão.",
  },
  session_branch: {
    paused: "Objetivo pausado ao abrir um fork. Revise o checkpoint antes de continuar.",
    validationError: "A sessão foi alterada durante a validação; confira o resultado parcial e execute novamente.",
    validationReason: "A validação foi interrompida por troca de sessão.",
  },
};

/**
 * "session_start" and "session_branch": takes the goal of the current
 * branch; a goal that was running never resumes by itself.
 * @param {GoalRuntime} rt @param {"session_start" | "session_branch"} eventName @param {Ctx} ctx
 */
export function restoreGoal(rt, eventName, ctx) {
  const texts = RESTORE_TEXTS[eventName];
  // A validation of this process belongs to the session it started in.
  rt.validation?.abort();
  rt.load(ctx);
  const goal = rt.goal;
  if (goal?.status === "active") {
    const closed = closePendingBatch(rt, goal, ctx, { retryable: true, restart: true });
    rt.persist({ ...closed, status: "paused", pauseReason: texts.paused }, ctx);
  } else if (goal?.status === "validation-running") {
    rt.persist({ ...goal, status: "validation-failed", pauseReason: texts.validationReason,
      validation: { ...goal.validation, status: "failed", finishedAt: rt.now(), error: texts.validationError } }, ctx);
  }
  status(rt, "", ctx);
}
