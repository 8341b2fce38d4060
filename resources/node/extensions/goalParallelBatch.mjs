// @ts-check
// A goal's Builder batches: asking the front end for one (the tool, the
// `parallel start` sub-command, a Builder team's first round and a
// correction round), cancelling and closing one, and taking the host's
// result back with `parallel result`. The extension never runs a worker:
// the front end relays "VUND_STUDIO_PARALLEL_REQUEST:" to the Builder and
// answers with the result.
import { decodeBase64Option, optionOf } from "./goalOptions.mjs";
import { closedAsCancelled, hasPendingBatch, isBuilderMode, savedRoster, storedCount } from "./goalParallel.mjs";
import {
  applyRoster, cleanList, isKnownRole, PARALLEL_AGENT_ROLES, planFailureText,
  planParallelTaskWorktrees, withRoleShape,
} from "./goalParallelPlan.mjs";
import { handleParallelResult } from "./goalParallelOutcome.mjs";
import { cut, timeSpent } from "./goalState.mjs";

/** @typedef {import("./goalState.mjs").Goal} Goal */
/** @typedef {import("./goalState.mjs").Ctx} Ctx */
/** @typedef {import("./goalState.mjs").GoalRuntime} GoalRuntime */

export const PARALLEL_REQUEST_EVENT = "VUND_STUDIO_PARALLEL_REQUEST:";
export const PARALLEL_CANCEL_EVENT = "VUND_STUDIO_PARALLEL_CANCEL:";
export const PARALLEL_TOOL = "vund_studio_start_parallel_tasks";

/** The result stored when the extension closes a pending batch itself. */
export const cancelledResult = () => ({ ok: false, stage: "aborted", cancelled: true, merged: [], conflicted: [], failed: [], noop: [] });

/** @param {unknown} value */
const isObject = (value) => !!value && typeof value === "object" && !Array.isArray(value);

/**
 * Asks the front end for a batch of `tasks`. Answers the start message
 * with the task ids, or the refusal; a refusal changes nothing but a spent
 * time budget.
 * @param {GoalRuntime} rt @param {Ctx} ctx @param {any[]} tasks
 * @returns {{ ok: true, message: string, taskIds: string[] } | { ok: false, message: string }}
 */
export function startParallelBatch(rt, ctx, tasks) {
  const goal = rt.goal;
  if (!goal || goal.status !== "active") return { ok: false, message: "Só é possível iniciar workers com um objetivo ativo." };
  if (timeSpent(goal, rt.now())) {
    const message = "Limite de tempo ativo atingido antes de iniciar a factory.";
    rt.persist({ ...goal, status: "budget-limited", pauseReason: message }, ctx);
    return { ok: false, message };
  }
  if (hasPendingBatch(goal)) return { ok: false, message: "Já existe um lote da factory aguardando resultado." };
  const builder = isBuilderMode(goal);
  if (builder && storedCount(goal.builder.roundsUsed) >= storedCount(goal.builder.maxRounds)) {
    return { ok: false, message: "O Builder atingiu o limite de rodadas configurado; retome o objetivo com uma decisão humana ou inicie outro Builder." };
  }
  let shaped = tasks.map((task) => withRoleShape(isObject(task) ? task : {}));
  if (builder) {
    const placed = applyRoster(shaped, savedRoster(goal));
    if (!placed.ok) return { ok: false, message: placed.message };
    shaped = placed.tasks;
  }
  const plan = planParallelTaskWorktrees(shaped, { used: storedCount(goal.parallelTasksUsed), builder });
  if (!plan.ok) return { ok: false, message: planFailureText(plan) };
  const round = storedCount(goal.builder?.roundsUsed) + 1;
  const requestedAt = rt.now();
  const stored = rt.persist({
    ...goal,
    parallelTasksUsed: storedCount(goal.parallelTasksUsed) + plan.tasks.length,
    ...(builder ? { builder: { ...goal.builder, roundsUsed: round, lastGate: "pending" } } : {}),
    parallelBatch: {
      status: "pending-host", requestedAt, tasks: plan.tasks, taskIds: plan.taskIds, waves: plan.waves,
      ...(builder ? { builderRound: round } : {}),
    },
  }, ctx);
  rt.info(ctx, PARALLEL_REQUEST_EVENT + JSON.stringify(batchRequest(stored)));
  return {
    ok: true, taskIds: plan.taskIds,
    message: `Factory iniciada para ${plan.tasks.length} workers. O host do Tarvo executará os modelos escolhidos em worktrees isolados e registrará o resultado no objetivo.`,
  };
}

/**
 * The request the front end passes to the Builder.
 * @param {Goal} goal a goal with a pending batch
 */
export function batchRequest(goal) {
  const batch = goal.parallelBatch;
  const builder = isBuilderMode(goal);
  const evidence = (Array.isArray(goal.evidence) ? goal.evidence : [])
    .filter((item) => typeof item === "string").slice(-4).map((item) => cut(item, 250));
  const criteria = cut(goal.criteria, 1600);
  const checkpoint = cut(goal.checkpoint, 900);
  return {
    goalId: goal.id, cwd: goal.cwd, requestedAt: batch.requestedAt, tasks: batch.tasks, taskIds: batch.taskIds,
    waves: batch.waves, builderMode: builder,
    ...(builder && isObject(goal.builder.resume) ? { builderResume: goal.builder.resume } : {}),
    validators: Array.isArray(goal.validators) ? goal.validators : [],
    goalContext: {
      objective: cut(goal.objective, 1800),
      ...(criteria ? { criteria } : {}),
      ...(checkpoint ? { checkpoint } : {}),
      evidence,
    },
  };
}

/**
 * `pause` and `stop`: asks the front end to cancel a pending batch; the
 * batch stays pending until the host answers. Answers whether one was.
 * @param {GoalRuntime} rt @param {Goal} goal @param {Ctx} ctx
 */
export function requestBatchCancel(rt, goal, ctx) {
  if (!hasPendingBatch(goal)) return false;
  rt.info(ctx, PARALLEL_CANCEL_EVENT + JSON.stringify({ goalId: goal.id, requestedAt: goal.parallelBatch.requestedAt }));
  return true;
}

/**
 * A turn interrupted or out of time, or a restart: cancels a pending batch
 * and closes it at once as cancelled. Answers the goal to store.
 * @param {GoalRuntime} rt @param {Goal} goal @param {Ctx} ctx
 * @param {{ retryable: boolean, restart?: boolean }} how
 * @returns {Goal}
 */
export function closePendingBatch(rt, goal, ctx, how) {
  if (!requestBatchCancel(rt, goal, ctx)) return goal;
  return closedAsCancelled(goal, how, cancelledResult());
}

// ------------------------------------------------------------------ tool

export const TOOL_USAGE_TEXT = "Informe de dois a seis agentes, cada um com id, objetivo e escopo explícito de arquivos.";

/** @param {string} text */
const refusal = (text) => ({ content: [{ type: "text", text }], isError: true });

/**
 * The tool's task list cleaned, or null when it is not 2 to 6 tasks each
 * with an id, an objective and a scope.
 * @param {unknown} tasks
 */
export function cleanToolTasks(tasks) {
  if (!Array.isArray(tasks)) return null;
  const cleaned = tasks.map((raw) => {
    const task = isObject(raw) ? /** @type {any} */ (raw) : {};
    const model = cut(task.model, 240);
    const thinking = cut(task.thinking, 40);
    return {
      id: cut(task.id, 64), objective: cut(task.objective, 2000),
      ...(isKnownRole(task.role) ? { role: task.role } : {}),
      ...(model ? { model } : {}), ...(thinking ? { thinking } : {}),
      scope: cleanList(task.scope, 240, 40),
      ...(Array.isArray(task.dependsOn) ? { dependsOn: cleanList(task.dependsOn, 64, 6) } : {}),
    };
  });
  if (cleaned.length < 2 || cleaned.length > 6) return null;
  if (cleaned.some((task) => !task.id || !task.objective || task.scope.length === 0)) return null;
  return cleaned;
}

/**
 * The text the user approves: one block per task.
 * @param {any} params
 */
export function approvalText(params) {
  const tasks = Array.isArray(params?.tasks) ? params.tasks.slice(0, 6) : [];
  const blocks = tasks.map((/** @type {any} */ task) => {
    const scope = cleanList(task?.scope, 120, 40);
    return [cut(task?.id, 64), cut(task?.role, 32) || "agente", cut(task?.model, 100) || "automático",
      cut(task?.thinking, 20) || "pensamento automático", scope.length > 0 ? scope.join(", ") : "escopo ausente"].join(" · ") +
      "\n" + cut(task?.objective, 280);
  });
  return [...blocks.join("\n\n")].slice(0, 1800).join("");
}

/**
 * Registers the tool that asks for a batch, in its place among the
 * extension's tools.
 * @param {any} zevo @param {GoalRuntime} rt
 */
export function registerParallelTool(zevo, rt) {
  const z = zevo.zod;
  zevo.registerTool({
    name: PARALLEL_TOOL,
    label: "Iniciar factory de agentes do Studio",
    description: "Inicia de dois a seis agentes Vund em worktrees Git isoladas, com no máximo dois processos em paralelo. Cada agente pode definir modelo/pensamento no catálogo atual, papel, escopo e dependências; dependentes recebem os commits e a resposta final real dos anteriores. Use somente com um objetivo ativo; execução e escrita exigem aprovação do usuário.",
    approval: "exec",
    parameters: z.object({
      tasks: z.array(z.object({
        id: z.string().min(1).max(64),
        objective: z.string().min(1).max(2000),
        role: z.enum([...PARALLEL_AGENT_ROLES]).optional(),
        model: z.string().min(1).max(240).optional(),
        thinking: z.string().min(1).max(40).optional(),
        scope: z.array(z.string().min(1).max(240)).min(1).max(40),
        dependsOn: z.array(z.string().min(1).max(64)).max(6).optional(),
      })).min(2).max(6),
    }),
    formatApprovalDetails: (/** @type {any} */ params) => approvalText(params),
    execute: async (/** @type {string} */ toolCallId, /** @type {any} */ params, /** @type {AbortSignal} */ signal,
      /** @type {unknown} */ onUpdate, /** @type {Ctx} */ ctx) => runParallelTool(rt, params, ctx),
  });
}

/** @param {GoalRuntime} rt @param {any} params @param {Ctx} ctx */
export function runParallelTool(rt, params, ctx) {
  const tasks = cleanToolTasks(params?.tasks);
  if (!tasks) return refusal(TOOL_USAGE_TEXT);
  const started = startParallelBatch(rt, ctx, tasks);
  if (!started.ok) return refusal(started.message);
  const text = `${started.message} IDs: ${started.taskIds.join(", ")}. Aguarde o resultado antes de concluir o objetivo.`;
  return { content: [{ type: "text", text }], details: { taskIds: started.taskIds } };
}

// ----------------------------------------------------------- sub-command

export const PARALLEL_USAGE_TEXT = "Uso: /studio-goal parallel start|result ...";
export const PARALLEL_START_USAGE_TEXT =
  "Uso: /studio-goal parallel start --tasks64=<base64 de [{id,objective,scope?,dependsOn?}]>";

/**
 * `parallel start` and `parallel result`.
 * @param {GoalRuntime} rt @param {string} argument @param {Ctx} ctx
 */
export function parallelSubcommand(rt, argument, ctx) {
  const [word, ...rest] = argument.split(" ");
  const tail = rest.join(" ");
  if (word === "start") return parallelStart(rt, tail, ctx);
  if (word === "result") return handleParallelResult(rt, tail, ctx);
  rt.warn(ctx, PARALLEL_USAGE_TEXT);
}

/** @param {GoalRuntime} rt @param {string} argument @param {Ctx} ctx */
function parallelStart(rt, argument, ctx) {
  const goal = rt.goal;
  if (goal?.status !== "active") return rt.refuse(ctx, "Só é possível pedir workers paralelos com um objetivo ativo.");
  if (hasPendingBatch(goal)) {
    return rt.warn(ctx, "Já existe um lote paralelo aguardando o Studio; aguarde o resultado antes de pedir outro.");
  }
  let tasks;
  try {
    tasks = JSON.parse(decodeBase64Option(optionOf(argument, "tasks64")) ?? "");
  } catch {
    tasks = null;
  }
  const readable = Array.isArray(tasks) && tasks.length > 0 &&
    tasks.every((task) => isObject(task) && typeof task.id === "string" && typeof task.objective === "string");
  if (!readable) return rt.warn(ctx, PARALLEL_START_USAGE_TEXT);
  const started = startParallelBatch(rt, ctx, tasks);
  if (!started.ok) rt.warn(ctx, started.message);
  else rt.info(ctx, `${started.message} IDs: ${started.taskIds.join(", ")}.`);
}

/**
 * A Builder team's first round, asked for at `start`: a refusal leaves the
 * new goal blocked.
 * @param {GoalRuntime} rt @param {Ctx} ctx @param {any[]} tasks @param {number} maxRounds
 */
export function startBuilderTeam(rt, ctx, tasks, maxRounds) {
  const started = startParallelBatch(rt, ctx, tasks);
  if (!started.ok) {
    const goal = /** @type {Goal} */ (rt.goal);
    rt.persist({ ...goal, status: "blocked", pauseReason: started.message,
      builder: { ...goal.builder, lastGate: "blocked" } }, ctx);
    return rt.warn(ctx, "Builder não iniciado: " + started.message);
  }
  rt.info(ctx, `Builder iniciado: rodada 1/${maxRounds}, ${tasks.length} agentes. O Vund começa a orquestrar após os pareceres retornarem.`);
}
