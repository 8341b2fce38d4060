// @ts-check
// The state of one Builder batch (its task run records), its progress events
// and the list entries of the Builder result.
import { removeTaskWorktree } from "./goalWorktree.mjs";
import { safeWorkerReply } from "./workerReply.mjs";

const MAX_EVENT_MESSAGE_CHARS = 280;
const MAX_NOOP_REASON_CHARS = 700;
const NOOP_REASON = "A tarefa terminou sem alterar ou commitar nenhum arquivo.";

/**
 * @typedef {{ taskId: string, index: unknown, task: Record<string, any> }} PlanEntry
 * @typedef {PlanEntry & {
 *   branch?: string, path?: string, baseCommit?: string, route?: Record<string, any> | null,
 *   playbooks?: { loaded: { id: string, content: string }[], missing: string[] },
 *   graphifyAvailable?: boolean, outcome?: import("./workerProcess.mjs").WorkerOutcome | null,
 *   succeeded: boolean, skipped?: boolean, blockedBy?: string, preparationConflict?: boolean
 * }} TaskRunRecord
 * @typedef {{ taskId: string, branch?: string, path?: string, reason: string, message: string }} ConflictEntry
 * @typedef {(stage: string, status: string, fields?: { taskId?: unknown, role?: unknown, model?: unknown,
 *   message?: unknown }) => void} EmitProgress
 * @typedef {{
 *   plan: Record<string, any>, goalId: string, builderMode: boolean, targetBranch: unknown,
 *   binary: string, agentCommand: string[], repoRoot: string, signal: AbortSignal | null, validators: unknown[],
 *   goalContext: Record<string, any> | null, skillRoots: unknown[], rtkExtensionPath: string | null,
 *   permissions: Record<string, any> | null, env: NodeJS.ProcessEnv | undefined, workerTimeoutMs: number,
 *   routeOf: (taskId: string) => Record<string, any> | null,
 *   entries: Map<string, PlanEntry>, tasks: Record<string, any>[], records: Map<string, TaskRunRecord>,
 *   runOrder: TaskRunRecord[], created: TaskRunRecord[], conflicted: ConflictEntry[],
 *   skipped: { taskId: string, blockedBy: string }[],
 *   resume: { candidateCommit: string, targetBaseCommit: string, recoveryBranches: string[] } | null,
 *   targetBaseCommit: string, emit: EmitProgress
 * }} Batch
 */

/** @param {unknown} value */
function nonEmptyText(value) {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/**
 * The progress reporter of a batch; an error of the receiver never changes
 * a worker, a merge or the result.
 * @param {string} goalId @param {unknown} onProgress @returns {EmitProgress}
 */
export function createBatchEvents(goalId, onProgress) {
  return (stage, status, fields = {}) => {
    if (typeof onProgress !== "function") return;
    /** @type {Record<string, unknown>} */
    const event = { at: Date.now(), goalId, stage, status };
    const taskId = nonEmptyText(fields.taskId);
    const role = nonEmptyText(fields.role);
    const model = nonEmptyText(fields.model);
    const message = nonEmptyText(fields.message);
    if (taskId !== undefined) event.taskId = taskId;
    if (role !== undefined) event.role = role;
    if (model !== undefined) event.model = model;
    if (message !== undefined) event.message = message.slice(0, MAX_EVENT_MESSAGE_CHARS);
    try {
      onProgress(event);
    } catch {
      // The receiver's trouble is its own.
    }
  };
}

/** @param {Record<string, any> | undefined} task @returns {string[]} */
export function dependencies(task) {
  return Array.isArray(task?.dependsOn) ? task.dependsOn.filter((id) => typeof id === "string") : [];
}

/** @param {Record<string, any> | undefined} task */
export function isAnalysis(task) {
  return task?.outputMode === "analysis";
}

/** The task's role id as written, or the fallback when it has none. @param {Record<string, any>} task @param {string} fallback */
export function roleLabel(task, fallback) {
  return nonEmptyText(task.role) ?? fallback;
}

/** @param {TaskRunRecord} record */
export function taskFields(record) {
  return { taskId: record.taskId, role: record.task.role, model: record.route?.model };
}

/**
 * @param {TaskRunRecord} record
 * @param {"D" | "E" | "F"} form
 */
export function workerEntry(record, form) {
  const { task, route } = record;
  const outcome = record.outcome;
  /** @type {Record<string, unknown>} */
  const entry = {
    taskId: record.taskId,
    role: typeof task.role === "string" ? task.role : undefined,
    outputMode: typeof task.outputMode === "string" ? task.outputMode : undefined,
    graphifyAvailable: record.graphifyAvailable === true,
    skillsLoaded: (record.playbooks?.loaded ?? []).map((playbook) => playbook.id),
    skillsMissing: record.playbooks?.missing ?? [],
    branch: record.branch,
    path: form === "D" ? undefined : record.path,
    succeeded: record.succeeded,
    cancelled: form === "D" ? outcome?.cancelled === true : undefined,
    exitCode: outcome?.exitCode ?? null,
    timedOut: outcome?.timedOut === true,
    durationMs: outcome?.durationMs ?? 0,
    usage: outcome?.usage ?? undefined,
    assistantReply: nonEmptyText(outcome?.assistantReply),
  };
  if ((form === "D" || form === "F") && route) {
    entry.model = route.model;
    entry.tier = route.tier;
    entry.thinking = route.thinking;
    entry.classifierSource = route.classifierSource;
    entry.classifierModelKey = nonEmptyText(route.classifierModelKey);
    entry.routerCostUsd = route.routerCostUsd;
    entry.routeReason = route.routeReason;
  }
  for (const key of Object.keys(entry)) if (entry[key] === undefined) delete entry[key];
  return entry;
}

/**
 * Every task that ran and did not succeed, with the reason to show.
 * @param {Batch} batch @param {"E" | "F"} form
 */
export function failedEntries(batch, form) {
  return batch.runOrder
    .filter((record) => !record.succeeded)
    .map((record) => {
      const outcome = record.outcome;
      const exitCode = outcome?.exitCode ?? null;
      const timedOut = outcome?.timedOut === true;
      const reply = nonEmptyText(outcome?.assistantReply?.trim());
      const stderr = nonEmptyText(safeWorkerReply(outcome?.stderr ?? "").trim());
      let fallback = "O worker não concluiu com sucesso.";
      if (form === "F") {
        fallback = timedOut
          ? "O worker excedeu o tempo limite."
          : `O processo Vund terminou com código ${exitCode ?? "desconhecido"}.`;
      }
      return { taskId: record.taskId, exitCode, timedOut, reason: reply ?? stderr ?? fallback };
    });
}

/** @param {Batch} batch */
export function skippedEntries(batch) {
  return batch.skipped.map(({ taskId, blockedBy }) => ({
    taskId,
    blockedBy,
    reason: `Dependência ${blockedBy} não concluiu com sucesso.`,
  }));
}

/** @param {TaskRunRecord} record */
export function noopEntry(record) {
  const reply = nonEmptyText(record.outcome?.assistantReply);
  const reason = reply === undefined ? NOOP_REASON : `${NOOP_REASON} Resposta do worker: ${reply}`;
  return { taskId: record.taskId, reason: reason.slice(0, MAX_NOOP_REASON_CHARS) };
}

/**
 * Removes every worktree this batch created, branches deleted by force
 * (after a cancellation or a failed creation nothing of the batch is kept).
 * @param {Batch} batch
 */
export function removeCreatedWorktrees(batch) {
  for (const record of batch.created) {
    if (record.path) removeTaskWorktree(batch.repoRoot, record.path, { deleteBranch: "force" });
  }
}
