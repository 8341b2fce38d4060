// @ts-check
// The Builder host of one claimed batch. The native side starts it in the
// project folder with the batch's cancel flag path as its only argument and
// the Builder request on standard input. It checks the request, gives up
// when the batch was cancelled before it began, makes sure the project is a
// clean repository on a branch, runs the batch with the integrator, prints
// every progress event as a progress line and at the end one JSON document,
// the host result. Every failure is printed as a result, so the exit code is
// 0 whenever the script ran to its end.
import { existsSync, readFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import { inspectWorktreeSupport } from "./goalWorktree.mjs";
import { normalizeBuilderResume, runParallelIntegration, validateBuilderTaskGraph } from "./parallelIntegrator.mjs";
import { cutText } from "./workerReply.mjs";

export const MAX_TASKS = 6;
export const MAX_PARALLEL = 2;
export const EVENT_PREFIX = "__TARVO_BUILDER_EVENT__";
export const MAX_MESSAGE_CHARS = 1_000;
export const MAX_REASON_CHARS = 500;
const MAX_CATALOGUE_KEYS = 2_000;
const CANCEL_POLL_MS = 200;
const CONFIG_PATH_TIMEOUT_MS = 15_000;

const ID_PATTERN = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;
const MODEL_KEY_PATTERN = /^[^/\s]{1,120}\/[^\r\n]{1,240}$/;
const TIERS = new Set(["light", "standard", "complex", "uncertain", "manual"]);
const CLASSIFIER_SOURCES = new Set(["jev", "vund-fallback", "none", "manual"]);

export const MESSAGES = Object.freeze({
  notObject: "Solicitação do Builder inválida.",
  goalId: "ID do Builder inválido.",
  taskCount: "O lote do Builder precisa conter de 2 a 6 tarefas correspondentes.",
  taskIds: "IDs de worker inválidos ou repetidos.",
  tasks: "Tarefas inválidas ou fora da ordem persistida.",
  noWaves: "Checkpoint sem ondas persistidas; retome a partir do Builder para criar uma nova rodada.",
  waveSize: "Uma onda do Builder ultrapassa o limite de concorrência.",
  waveTask: "Ondas do Builder contêm uma tarefa desconhecida ou repetida.",
  waveDependencies: "As dependências persistidas não permitem iniciar esta onda.",
  waveCoverage: "As ondas não cobrem todas as tarefas persistidas.",
  folderOrBinary: "A pasta do projeto ou o executável Vund não foi informado.",
  agentCommand: "O comando que inicia o Vund chegou ao executor do Builder em formato inválido.",
  noProvider: "Escolha um modelo no topo para definir o provedor permitido ao Builder.",
  teamResume: "Somente um lote Builder pode retomar um candidato revisado.",
  dirty: "Há alterações rastreadas no workspace; a integração foi bloqueada para preservá-las.",
  detached: "O repositório está em HEAD destacado; a integração segura exige uma branch ativa.",
});

/** @param {unknown} value @returns {value is Record<string, any>} */
function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** @param {unknown} value @returns {value is string} */
function isValidId(value) {
  return typeof value === "string" && ID_PATTERN.test(value);
}

/** @param {unknown} value @returns {unknown[]} */
function firstSix(value) {
  return Array.isArray(value) ? value.slice(0, MAX_TASKS) : [];
}

/** @param {unknown} value @param {number} limit @returns {string | undefined} a non-blank text, trimmed and cut */
function trimmedText(value, limit) {
  if (typeof value !== "string" || value.trim() === "") return undefined;
  return cutText(value.trim(), limit);
}

/**
 * The route one worker runs with: the front end's route for its task id,
 * falling back to the task's own fields.
 * @param {unknown} value the request's route for this task id
 * @param {Record<string, any>} task
 */
export function normalizeRoute(value, task) {
  const route = isObject(value) ? value : {};
  const model = trimmedText(route.model, 240) ?? (typeof task.model === "string" ? cutText(task.model.trim(), 240) : "");
  const thinking =
    trimmedText(route.thinking, 40) ?? (typeof task.thinking === "string" ? cutText(task.thinking.trim(), 40) : "auto");
  const hasModel = model !== "";
  /** @type {Record<string, unknown>} */
  const normalized = {};
  const role = typeof route.role === "string" ? route.role : typeof task.role === "string" ? task.role : undefined;
  if (role !== undefined) normalized.role = cutText(role, 40);
  normalized.tier = TIERS.has(route.tier) ? route.tier : hasModel ? "manual" : "uncertain";
  normalized.classifierSource = CLASSIFIER_SOURCES.has(route.classifierSource)
    ? route.classifierSource
    : hasModel
      ? "manual"
      : "none";
  if (typeof route.classifierModelKey === "string") normalized.classifierModelKey = cutText(route.classifierModelKey, 240);
  if (typeof route.benchmarkCategory === "string") normalized.benchmarkCategory = cutText(route.benchmarkCategory, 32);
  normalized.routerCostUsd =
    typeof route.routerCostUsd === "number" && Number.isFinite(route.routerCostUsd) ? route.routerCostUsd : null;
  normalized.model = model;
  normalized.thinking = thinking;
  normalized.routeReason =
    typeof route.routeReason === "string"
      ? cutText(route.routeReason, 240)
      : hasModel
        ? "modelo escolhido para esta tarefa"
        : "modelo padrão do Vund";
  return normalized;
}

/**
 * Walks the waves in order: each of one or two tasks, every task once, each
 * after the waves of all its dependencies.
 * @param {unknown[]} waves @param {string[]} taskIds @param {Record<string, any>[]} tasks
 */
function checkWaves(waves, taskIds, tasks) {
  if (waves.length === 0) throw new Error(MESSAGES.noWaves);
  /** @type {Set<string>} */
  const seen = new Set();
  /** @type {Set<string>} */
  const done = new Set();
  for (const wave of waves) {
    if (!Array.isArray(wave) || wave.length < 1 || wave.length > MAX_PARALLEL) throw new Error(MESSAGES.waveSize);
    for (const id of wave) {
      const index = typeof id === "string" ? taskIds.indexOf(id) : -1;
      if (index < 0 || seen.has(id)) throw new Error(MESSAGES.waveTask);
      seen.add(id);
      const dependsOn = tasks[index].dependsOn;
      if (Array.isArray(dependsOn) && !dependsOn.every((dependency) => done.has(dependency))) {
        throw new Error(MESSAGES.waveDependencies);
      }
    }
    for (const id of wave) done.add(id);
  }
  if (!taskIds.every((id) => seen.has(id))) throw new Error(MESSAGES.waveCoverage);
}

/** @param {unknown} keys @returns {Set<string>} */
function modelCatalogue(keys) {
  /** @type {Set<string>} */
  const catalogue = new Set();
  for (const key of Array.isArray(keys) ? keys : []) {
    if (catalogue.size >= MAX_CATALOGUE_KEYS) break;
    if (typeof key === "string" && MODEL_KEY_PATTERN.test(key)) catalogue.add(key);
  }
  return catalogue;
}

/**
 * The routes of every task, checked against the provider chosen at the top
 * and the catalogue the front end loaded.
 * @param {Record<string, any>} request @param {string[]} taskIds @param {Record<string, any>[]} tasks
 */
function checkRoutes(request, taskIds, tasks) {
  const routingScope = request.routingScope === "selected" ? "selected" : "all";
  const routingProvider = typeof request.routingProvider === "string" ? cutText(request.routingProvider.trim(), 120) : "";
  if (routingScope === "selected" && routingProvider === "") throw new Error(MESSAGES.noProvider);
  const catalogue = modelCatalogue(request.routingModelKeys);
  const routes = isObject(request.workerRoutes) ? request.workerRoutes : {};
  /** @type {Record<string, Record<string, unknown>>} */
  const workerRoutes = {};
  taskIds.forEach((taskId, index) => {
    const route = normalizeRoute(Object.hasOwn(routes, taskId) ? routes[taskId] : undefined, tasks[index]);
    const model = /** @type {string} */ (route.model);
    // Both follow their option in the worker's argument list, where a leading
    // hyphen would be read as an option of the agent's own.
    if (model.startsWith("-") || String(route.thinking).startsWith("-")) {
      throw new Error(`A rota do agente ${taskId} tem modelo ou nível de raciocínio inválido.`);
    }
    if (routingScope === "selected" && model !== "" && model.split("/")[0] !== routingProvider) {
      throw new Error(`A rota do agente ${taskId} saiu do provedor ${routingProvider} escolhido no topo.`);
    }
    if (catalogue.size > 0 && model !== "" && !catalogue.has(model)) {
      throw new Error(`O modelo ${model} da rota do agente ${taskId} não está no catálogo carregado do Vund.`);
    }
    workerRoutes[taskId] = route;
  });
  return { routingScope, routingProvider, workerRoutes };
}

/**
 * Checks and normalises the Builder request; throws the first failure's
 * message.
 * @param {unknown} value
 */
export function validateRequest(value) {
  if (!isObject(value)) throw new Error(MESSAGES.notObject);
  const tasks = firstSix(value.tasks);
  const taskIds = firstSix(value.taskIds);
  const goalId = typeof value.goalId === "string" ? value.goalId : "";
  if (!isValidId(goalId)) throw new Error(MESSAGES.goalId);
  if (tasks.length < 2 || taskIds.length !== tasks.length) throw new Error(MESSAGES.taskCount);
  if (!taskIds.every(isValidId) || new Set(taskIds).size !== taskIds.length) throw new Error(MESSAGES.taskIds);
  const ids = /** @type {string[]} */ (taskIds);
  const validTask = (/** @type {unknown} */ task, /** @type {number} */ index) =>
    isObject(task) && task.id === ids[index] && typeof task.objective === "string" && task.objective.trim() !== "";
  if (!tasks.every(validTask)) throw new Error(MESSAGES.tasks);
  const taskObjects = /** @type {Record<string, any>[]} */ (tasks);
  const waves = firstSix(value.waves);
  checkWaves(waves, ids, taskObjects);
  if (typeof value.cwd !== "string" || value.cwd === "" || typeof value.binary !== "string" || value.binary === "") {
    throw new Error(MESSAGES.folderOrBinary);
  }
  const routing = checkRoutes(value, ids, taskObjects);
  const builderMode = value.builderMode === true;
  let builderResume = null;
  if (builderMode) {
    const graph = validateBuilderTaskGraph(taskObjects);
    if (!graph.ok) throw new Error(`Contrato do Builder inválido: ${"reason" in graph ? graph.reason : ""}.`);
    builderResume = normalizeBuilderResume(value.builderResume, goalId);
  } else if (value.builderResume !== undefined && value.builderResume !== null) {
    throw new Error(MESSAGES.teamResume);
  }
  return {
    goalId,
    requestedAt: value.requestedAt,
    tasks: taskObjects,
    taskIds: ids,
    waves: /** @type {string[][]} */ (waves),
    cwd: value.cwd,
    binary: value.binary,
    builderMode,
    builderResume,
    ...routing,
    validators: Array.isArray(value.validators) ? value.validators.slice(0, 5) : [],
    goalContext: isObject(value.goalContext) ? value.goalContext : null,
  };
}

/**
 * A failure result of the host itself.
 * @param {string} stage "repo-check", "plan", "host-error" or "aborted"
 * @param {string} message @param {string[]} taskIds
 */
export function failure(stage, message, taskIds) {
  const text = String(message);
  /** @type {Record<string, unknown>} */
  const result = {
    ok: false,
    stage,
    message: cutText(text, MAX_MESSAGE_CHARS),
    workers: [],
    merged: [],
    conflicted: [],
    noop: [],
    failed: taskIds.slice(0, MAX_TASKS).map((taskId) => ({ taskId, reason: cutText(text, MAX_REASON_CHARS) })),
  };
  if (stage === "aborted") result.cancelled = true;
  return result;
}

export function earlyCancellation() {
  return { ok: false, stage: "aborted", cancelled: true, workers: [], merged: [], conflicted: [], failed: [], noop: [] };
}

/**
 * One progress line, stamped with the batch's request time; the line feeds
 * around it keep it apart from anything else on standard output.
 * @param {Record<string, unknown>} event @param {unknown} requestedAt
 */
export function progressLine(event, requestedAt) {
  return `\n${EVENT_PREFIX}${JSON.stringify({ ...event, requestedAt })}\n`;
}

/**
 * The words that start the agent, before its own arguments: those the
 * native side resolved from its own folder (TARVO_AGENT_COMMAND, a JSON list
 * of texts), which a version manager's shim started in the project would
 * pick again from the project's files; without them, the binary alone.
 * @param {string} binary @param {string | undefined} handed
 * @returns {string[]}
 */
export function agentCommand(binary, handed) {
  if (handed === undefined || handed === "") return [binary];
  let words;
  try {
    words = JSON.parse(handed);
  } catch {
    throw new Error(MESSAGES.agentCommand);
  }
  const word = (/** @type {unknown} */ value) => typeof value === "string" && value !== "";
  if (!Array.isArray(words) || words.length === 0 || !words.every(word)) throw new Error(MESSAGES.agentCommand);
  return words;
}

/**
 * The agent's user configuration folder, from its `config path`; none when
 * the run fails, times out or prints nothing.
 * @param {string[]} command the words that start the agent
 * @returns {string | null}
 */
function userConfigFolder(command) {
  // `detached` makes the agent the leader of a new group; spawnSync honours it though its types omit it.
  const options = /** @type {import("node:child_process").SpawnSyncOptionsWithStringEncoding} */ ({
    encoding: "utf8",
    timeout: CONFIG_PATH_TIMEOUT_MS,
    killSignal: "SIGKILL",
    windowsHide: true,
    stdio: ["ignore", "pipe", "pipe"],
    detached: process.platform !== "win32",
  });
  const run = spawnSync(command[0], [...command.slice(1), "config", "path"], options);
  if (run.error && typeof run.pid === "number" && run.pid > 0 && process.platform !== "win32") {
    // spawnSync killed the leader only; whatever it started is still in its group.
    try {
      process.kill(-run.pid, "SIGKILL");
    } catch {
      // The group is already gone.
    }
  }
  if (run.error || run.status !== 0) return null;
  const folder = String(run.stdout ?? "")
    .trim()
    .replace(/^["']/, "")
    .replace(/["']$/, "");
  return folder === "" ? null : folder;
}

/**
 * @param {ReturnType<typeof validateRequest>} request
 * @param {{ headBranch: string, headCommit: string }} probe
 */
function buildPlan(request, probe) {
  /** @type {Record<string, unknown>} */
  const plan = {
    mode: "parallel-worktrees",
    goalId: request.goalId,
    targetBranch: probe.headBranch,
    waves: request.waves,
    workers: request.tasks.map((task, index) => ({ taskId: request.taskIds[index], index, task })),
    integration: {
      strategy: "merge-no-ff",
      onConflict: "block-goal",
      runCombinedValidation: request.validators.length > 0,
      builderReviewGate: request.builderMode,
    },
  };
  if (request.builderMode) {
    plan.builderResume = request.builderResume;
    plan.builderExpectedTargetCommit = request.builderResume?.targetBaseCommit ?? probe.headCommit;
  }
  return plan;
}

/**
 * @param {ReturnType<typeof validateRequest>} request @param {string[]} command the agent's
 * @param {string} repoRoot @param {AbortSignal} signal
 */
function buildOptions(request, command, repoRoot, signal) {
  const env = process.env;
  const userFolder = userConfigFolder(command);
  return {
    binary: request.binary,
    agentCommand: command,
    repoRoot,
    workerRoutes: request.workerRoutes,
    rtkExtensionPath: env.TARVO_RTK_EXTENSION_PATH ? env.TARVO_RTK_EXTENSION_PATH : null,
    permissions: env.TARVO_PERMISSIONS_EXTENSION_PATH
      ? { extensionPath: env.TARVO_PERMISSIONS_EXTENSION_PATH, policyFile: env.TARVO_PERMISSIONS_FILE ?? "" }
      : null,
    validators: request.validators,
    goalContext: request.goalContext,
    skillRoots: [`${repoRoot}/.vund/skills`, ...(userFolder ? [join(userFolder, "skills")] : [])],
    signal,
    onProgress: (/** @type {Record<string, unknown>} */ event) => {
      process.stdout.write(progressLine(event, request.requestedAt));
    },
  };
}

/**
 * Runs the batch described on standard input; answers the host result.
 * @param {string} cancelPath
 * @param {string} input the request's text
 * @returns {Promise<Record<string, unknown>>}
 */
export async function runHost(cancelPath, input) {
  /** @type {string[]} */
  let taskIds = [];
  /** @type {AbortController | null} */
  let controller = null;
  /** @type {ReturnType<typeof setInterval> | null} */
  let timer = null;
  try {
    const request = validateRequest(JSON.parse(input));
    taskIds = request.taskIds;
    const command = agentCommand(request.binary, process.env.TARVO_AGENT_COMMAND);
    if (cancelPath !== "" && existsSync(cancelPath)) return earlyCancellation();
    const probe = inspectWorktreeSupport(request.cwd);
    if (!probe.ok) return failure("repo-check", probe.message ?? probe.reason, taskIds);
    if (probe.dirty) return failure("plan", MESSAGES.dirty, taskIds);
    if (probe.headBranch === null) return failure("plan", MESSAGES.detached, taskIds);
    const abort = new AbortController();
    controller = abort;
    if (cancelPath !== "") {
      timer = setInterval(() => {
        if (existsSync(cancelPath)) abort.abort();
      }, CANCEL_POLL_MS);
      timer.unref();
    }
    const options = buildOptions(request, command, probe.repoRoot, abort.signal);
    const result = await runParallelIntegration(buildPlan(request, { headBranch: probe.headBranch, headCommit: probe.headCommit }), options);
    return result;
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return failure(controller?.signal.aborted ? "aborted" : "host-error", message, taskIds);
  } finally {
    if (timer) clearInterval(timer);
  }
}

async function main() {
  // The batch outlives the application that reads this output: once that
  // reader has gone, the lines are dropped and the batch (and the deadlines
  // of its workers) runs on to its end.
  process.stdout.on("error", () => {});
  const cancelPath = process.argv[2] ?? "";
  let input = "";
  try {
    input = readFileSync(0, "utf8");
  } catch {
    // An unreadable input is an empty one: it fails to parse below.
  }
  const result = await runHost(cancelPath, input);
  process.stdout.write(JSON.stringify(result));
}

// Run as the host; imported (by the tests) it only exports.
if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  await main();
}
