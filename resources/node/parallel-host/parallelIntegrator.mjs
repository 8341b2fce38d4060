// @ts-check
// One Builder batch inside the Builder host: a worktree and branch per task,
// one agent worker per task, at most two at a time, in dependency waves; then
// review, validation, merges or promotion and clean-up (integrationPhase.mjs).
// The batch answers one JSON-ready Builder result and reports progress events
// as it goes.
import { createTaskWorktree, inspectWorktreeSupport, mergeTaskWorktree, prepareBuilderRetryWorktrees } from "./goalWorktree.mjs";
import { cleanupGraphifyWorkerMcp, prepareGraphifyWorkerMcp } from "./graphifyWorkerMcp.mjs";
import {
  createBatchEvents,
  dependencies,
  isAnalysis,
  removeCreatedWorktrees,
  roleLabel,
  taskFields,
  workerEntry,
} from "./batchRecords.mjs";
import { finishBatch } from "./integrationPhase.mjs";
import { normalizeBuilderResume, validateBuilderTaskGraph } from "./taskGraph.mjs";
import {
  buildParallelDependencyReports,
  buildParallelWorkerObjective,
  isReviewRole,
  loadParallelTaskPlaybooks,
} from "./workerPrompt.mjs";
import {
  buildWorkerArgs,
  buildWorkerEnvironment,
  DEFAULT_WORKER_TIMEOUT_MS,
  runWorker,
  workerSucceeded,
} from "./workerProcess.mjs";

export { builderReviewDecision, verifyBuilderEvidencePath } from "./reviewGate.mjs";
export { normalizeBuilderResume, validateBuilderTaskGraph } from "./taskGraph.mjs";
export {
  BUILDER_REVIEW_ROLES,
  buildParallelDependencyReports,
  buildParallelWorkerObjective,
  loadParallelTaskPlaybooks,
} from "./workerPrompt.mjs";
export { buildWorkerArgs, runWorker, workerSucceeded } from "./workerProcess.mjs";
export { safeWorkerReply, VENDOR_KEY_PREFIXES } from "./workerReply.mjs";

export const MAX_PARALLEL_WORKERS_PER_WAVE = 2;

/**
 * @typedef {import("./batchRecords.mjs").Batch} Batch
 * @typedef {import("./batchRecords.mjs").TaskRunRecord} TaskRunRecord
 * @typedef {import("./batchRecords.mjs").PlanEntry} PlanEntry
 */

/** @param {unknown} value @returns {value is Record<string, any>} */
function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** @param {unknown} value @returns {value is string[]} */
function isWordList(value) {
  return Array.isArray(value) && value.length > 0 && value.every((word) => typeof word === "string" && word !== "");
}

/** @param {Record<string, any>} plan @param {Record<string, any>} options @returns {Batch} */
function createBatch(plan, options) {
  /** @type {Map<string, PlanEntry>} */
  const entries = new Map();
  /** @type {Record<string, any>[]} */
  const tasks = [];
  for (const worker of Array.isArray(plan.workers) ? plan.workers : []) {
    if (!isObject(worker)) continue;
    const source = isObject(worker.task) ? worker.task : {};
    const taskId = typeof worker.taskId === "string" ? worker.taskId : source.id;
    if (typeof taskId !== "string") continue;
    const task = source.id === undefined ? { ...source, id: taskId } : source;
    entries.set(taskId, { taskId, index: worker.index, task });
    tasks.push(task);
  }
  const builderMode = plan.integration?.builderReviewGate === true;
  const goalId = typeof plan.goalId === "string" ? plan.goalId : "";
  const routes = isObject(options.workerRoutes) ? options.workerRoutes : {};
  return {
    plan,
    goalId,
    builderMode,
    targetBranch: plan.targetBranch,
    binary: options.binary,
    // The words that start each worker, before its arguments; the binary alone unless given.
    agentCommand: isWordList(options.agentCommand) ? options.agentCommand : [options.binary],
    repoRoot: options.repoRoot,
    signal: options.signal ?? null,
    validators: Array.isArray(options.validators) ? options.validators : [],
    goalContext: isObject(options.goalContext) ? options.goalContext : null,
    skillRoots: Array.isArray(options.skillRoots) ? options.skillRoots : [],
    rtkExtensionPath: typeof options.rtkExtensionPath === "string" ? options.rtkExtensionPath : null,
    permissions: isObject(options.permissions) ? options.permissions : null,
    env: isObject(options.env) ? options.env : undefined,
    // Only tests shorten the workers' ten-minute limit; the host never passes it.
    workerTimeoutMs:
      typeof options.workerTimeoutMs === "number" && options.workerTimeoutMs > 0
        ? options.workerTimeoutMs
        : DEFAULT_WORKER_TIMEOUT_MS,
    routeOf: (taskId) => (Object.hasOwn(routes, taskId) && isObject(routes[taskId]) ? routes[taskId] : null),
    entries,
    tasks,
    records: new Map(),
    runOrder: [],
    created: [],
    conflicted: [],
    skipped: [],
    resume: null,
    targetBaseCommit: "",
    emit: createBatchEvents(goalId, options.onProgress),
  };
}

/** @param {Batch} batch */
function aborted(batch) {
  return batch.signal?.aborted === true;
}

/** @param {Record<string, unknown>} extra */
function emptyLists(extra = {}) {
  return { workers: [], merged: [], conflicted: [], failed: [], noop: [], ...extra };
}

/**
 * Builder mode checks before anything is created: the repository, the task
 * graph and the correction checkpoint; with a checkpoint, the recovery
 * worktrees are prepared.
 * @param {Batch} batch
 * @returns {Record<string, unknown> | null} form B, or null to go on
 */
function prepareBuilderBatch(batch) {
  /** @param {string} message @param {Record<string, unknown>} [extra] */
  const blocked = (message, extra = {}) => ({
    ok: false,
    stage: "review-gate",
    builderGate: "blocked",
    message,
    ...emptyLists(extra),
  });
  const probe = inspectWorktreeSupport(batch.repoRoot);
  if (!probe.ok) return blocked(probe.message || probe.reason);
  const graph = validateBuilderTaskGraph(batch.tasks);
  if (!graph.ok) return blocked(`Contrato do Builder inválido: ${graph.reason}.`);
  try {
    batch.resume = normalizeBuilderResume(batch.plan.builderResume, batch.goalId);
  } catch (error) {
    return blocked(error instanceof Error ? error.message : String(error));
  }
  batch.targetBaseCommit = batch.resume?.targetBaseCommit ?? probe.headCommit;
  if (!batch.resume) return null;
  const prepared = prepareBuilderRetryWorktrees(batch.repoRoot, {
    goalId: batch.goalId,
    targetBranch: batch.targetBranch,
    expectedTargetCommit: batch.targetBaseCommit,
    candidateCommit: batch.resume.candidateCommit,
    recoveryBranches: batch.resume.recoveryBranches,
  });
  if (prepared.ok) return null;
  return blocked(prepared.message || prepared.reason, {
    targetBaseCommit: batch.resume.targetBaseCommit,
    candidateCommit: batch.resume.candidateCommit,
    recovery: batch.resume.recoveryBranches.map((branch) => ({ branch })),
  });
}

/**
 * Where a task's branch starts: a Builder reviewer from the candidate (its
 * last writer dependency), a task with writer dependencies from the first,
 * a correction batch from the reviewed candidate, else HEAD.
 * @param {Batch} batch @param {Record<string, any>} task @param {string[]} writerDependencies
 * @returns {string | undefined}
 */
function baseReference(batch, task, writerDependencies) {
  if (batch.builderMode && isReviewRole(task.role) && writerDependencies.length > 0) {
    return batch.records.get(writerDependencies[writerDependencies.length - 1])?.branch;
  }
  if (writerDependencies.length > 0) return batch.records.get(writerDependencies[0])?.branch;
  if (batch.builderMode && batch.resume) return batch.resume.candidateCommit;
  return undefined;
}

/**
 * A join node combines its later writer dependencies into its own branch;
 * the first refused merge makes it a preparation conflict.
 * @param {Batch} batch @param {TaskRunRecord} record @param {string[]} writerDependencies
 * @returns {boolean} whether the task is ready to run
 */
function joinDependencies(batch, record, writerDependencies) {
  for (const dependency of writerDependencies.slice(1)) {
    const branch = batch.records.get(dependency)?.branch ?? "";
    const merge = mergeTaskWorktree(record.path, branch, record.branch);
    if (merge.ok) continue;
    record.preparationConflict = true;
    batch.conflicted.push({
      taskId: record.taskId,
      branch: record.branch,
      path: record.path,
      reason: `Não foi possível combinar as dependências ${dependencies(record.task).join(", ")}.`,
      message: `Conflito ao incorporar ${dependency}: ${merge.message || merge.reason}.`,
    });
    return false;
  }
  return true;
}

/**
 * @param {Batch} batch @param {PlanEntry} entry
 * @returns {{ ready?: TaskRunRecord, stop?: Record<string, unknown> }}
 */
function prepareTask(batch, entry) {
  const { task, taskId } = entry;
  const taskDependencies = dependencies(task);
  const blockedBy = taskDependencies.find((id) => batch.records.get(id)?.succeeded !== true);
  if (blockedBy !== undefined) {
    batch.records.set(taskId, { ...entry, skipped: true, blockedBy, succeeded: false });
    batch.skipped.push({ taskId, blockedBy });
    return {};
  }
  const writerDependencies = taskDependencies.filter((id) => !isAnalysis(batch.entries.get(id)?.task));
  const base = baseReference(batch, task, writerDependencies);
  const created = createTaskWorktree(batch.repoRoot, batch.goalId, taskId, base);
  if (!created.ok) {
    removeCreatedWorktrees(batch);
    return { stop: { ok: false, stage: "create", reason: created.reason, message: created.message, workers: [] } };
  }
  /** @type {TaskRunRecord} */
  const record = {
    ...entry,
    branch: created.branch,
    path: created.path,
    baseCommit: created.baseCommit,
    route: batch.routeOf(taskId),
    playbooks: { loaded: [], missing: [] },
    graphifyAvailable: false,
    outcome: null,
    succeeded: false,
  };
  batch.records.set(taskId, record);
  batch.created.push(record);
  batch.emit("worktree-ready", "running", {
    ...taskFields(record),
    message: `Worktree isolada pronta para ${roleLabel(task, "agente")}`,
  });
  const joinNode = !(batch.builderMode && isReviewRole(task.role)) && writerDependencies.length >= 2;
  if (joinNode && !joinDependencies(batch, record, writerDependencies)) return {};
  return { ready: record };
}

/**
 * @param {Batch} batch @param {TaskRunRecord} record
 * @returns {Promise<import("./workerProcess.mjs").WorkerOutcome>}
 */
async function runTaskWorker(batch, record) {
  const { task } = record;
  const worktree = /** @type {string} */ (record.path);
  const label = roleLabel(task, "Agente");
  const reports = buildParallelDependencyReports(task, batch.records);
  record.playbooks = loadParallelTaskPlaybooks(task, batch.skillRoots, batch.repoRoot);
  batch.emit("agent-start", "running", { ...taskFields(record), message: `${label}: execução em andamento` });

  const provider = await prepareGraphifyWorkerMcp(batch.repoRoot, worktree);
  record.graphifyAvailable = provider?.available === true;
  if (record.graphifyAvailable) {
    batch.emit("graphify-ready", "running", {
      ...taskFields(record),
      message: "Índice Graphify atualizado deste worktree disponível para este worker",
    });
  } else if (typeof provider?.error === "string" && provider.error !== "") {
    batch.emit("graphify-unavailable", "attention", {
      ...taskFields(record),
      message: `Graphify não foi disponibilizado ao worker: ${provider.error}`,
    });
  }

  const prompt = buildParallelWorkerObjective(
    typeof task.objective === "string" ? task.objective : "",
    Array.isArray(task.files) ? task.files : task.scope,
    task.dependsOn,
    task.role,
    batch.goalContext,
    reports,
    { outputMode: task.outputMode ?? undefined, playbooks: record.playbooks.loaded, graphifyAvailable: record.graphifyAvailable },
  );
  const args = buildWorkerArgs(prompt, {
    maxDurationSeconds: task.maxDurationSeconds,
    outputMode: task.outputMode,
    route: record.route,
    rtkExtensionPath: batch.rtkExtensionPath,
    permissionsExtensionPath: batch.permissions?.extensionPath,
  });
  const env = buildWorkerEnvironment(batch.env, batch.permissions, task.role);
  let outcome;
  try {
    const [program, ...before] = batch.agentCommand;
    outcome = await runWorker(program, [...before, ...args], worktree, env, batch.signal, { timeoutMs: batch.workerTimeoutMs });
  } finally {
    cleanupGraphifyWorkerMcp(provider);
  }
  const succeeded = workerSucceeded(outcome);
  let status = "failed";
  let message = `${label}: falhou`;
  if (succeeded) [status, message] = ["completed", `${label} concluiu`];
  else if (outcome.cancelled) [status, message] = ["cancelled", `${label}: interrompido`];
  batch.emit("agent-finished", status, { ...taskFields(record), message });
  return outcome;
}

/**
 * The waves in order: each task is prepared, then the ready ones run two at
 * a time. Stops early on a cancellation.
 * @param {Batch} batch
 * @returns {Promise<Record<string, unknown> | null>} form C, or null
 */
async function runWaves(batch) {
  const planWaves = Array.isArray(batch.plan.waves) && batch.plan.waves.length > 0 ? batch.plan.waves : null;
  const waves = planWaves ?? [[...batch.entries.keys()]];
  for (const wave of waves) {
    if (aborted(batch)) return null;
    const ids = Array.isArray(wave) ? wave : [];
    batch.emit("wave-start", "running", { message: `Iniciando onda com ${ids.length} tarefa(s)` });
    /** @type {TaskRunRecord[]} */
    const ready = [];
    for (const id of ids) {
      const entry = typeof id === "string" ? batch.entries.get(id) : undefined;
      if (!entry) continue;
      const prepared = prepareTask(batch, entry);
      if (prepared.stop) return prepared.stop;
      if (prepared.ready) ready.push(prepared.ready);
    }
    for (let start = 0; start < ready.length; start += MAX_PARALLEL_WORKERS_PER_WAVE) {
      if (aborted(batch)) return null;
      const group = ready.slice(start, start + MAX_PARALLEL_WORKERS_PER_WAVE);
      const outcomes = await Promise.all(group.map((record) => runTaskWorker(batch, record)));
      group.forEach((record, index) => {
        record.outcome = outcomes[index];
        record.succeeded = workerSucceeded(outcomes[index]);
        batch.runOrder.push(record);
      });
    }
  }
  return null;
}

/**
 * Runs one Builder batch.
 * @param {unknown} plan
 * @param {Record<string, any>} [options]
 * @returns {Promise<Record<string, unknown>>} the Builder result
 */
export async function runParallelIntegration(plan, options = {}) {
  if (!isObject(plan) || plan.mode !== "parallel-worktrees") {
    throw new Error("runParallelIntegration exige um plano mode='parallel-worktrees'.");
  }
  if (typeof options?.binary !== "string" || options.binary === "") throw new Error("binário Vund não informado.");
  if (typeof options.repoRoot !== "string" || options.repoRoot === "") throw new Error("repoRoot não informado.");
  const batch = createBatch(plan, options);
  if (aborted(batch)) return { ok: false, stage: "aborted", cancelled: true, ...emptyLists() };

  if (batch.builderMode) {
    batch.emit("builder-start", "running", { message: "Builder iniciou a rodada e está preparando worktrees" });
    const refused = prepareBuilderBatch(batch);
    if (refused) return refused;
  } else {
    batch.emit("team-start", "running", { message: "Preparando worktrees da equipe" });
  }

  const stopped = await runWaves(batch);
  if (stopped) return stopped;
  if (aborted(batch)) {
    // Nothing is merged after a cancellation, so no worktree or branch is worth keeping.
    removeCreatedWorktrees(batch);
    return {
      ok: false,
      stage: "aborted",
      cancelled: true,
      workers: batch.runOrder.map((record) => workerEntry(record, "D")),
      merged: [],
      conflicted: [],
      failed: [],
      noop: [],
    };
  }
  return finishBatch(batch);
}
