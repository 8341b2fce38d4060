// @ts-check
// The shape a Builder batch must have: a chain of writers and read-only
// reviewers that depend on every writer; and the correction checkpoint with
// which a batch resumes from a reviewed candidate.
import { parseTaskBranch } from "./goalWorktree.mjs";
import { isReviewRole } from "./workerPrompt.mjs";

const COMMIT_PATTERN = /^[0-9a-fA-F]{40,64}$/;
const MAX_RECOVERY_BRANCHES = 6;

/** @param {unknown} task @returns {Record<string, any>} */
function asTask(task) {
  return typeof task === "object" && task !== null ? /** @type {Record<string, any>} */ (task) : {};
}

/** @param {Record<string, any>} task @returns {unknown[]} */
function dependsOn(task) {
  return Array.isArray(task.dependsOn) ? task.dependsOn : [];
}

/**
 * @param {unknown} tasks
 * @returns {{ ok: true } | { ok: false, reason: string }}
 */
export function validateBuilderTaskGraph(tasks) {
  if (!Array.isArray(tasks)) return { ok: false, reason: "invalid-tasks" };
  const all = tasks.map(asTask);
  const writers = all.filter((task) => task.outputMode !== "analysis");
  const reviewers = all.filter((task) => isReviewRole(task.role));
  if (writers.length === 0 || reviewers.length === 0) return { ok: false, reason: "writer-and-reviewer-required" };
  if (reviewers.some((task) => task.outputMode !== "analysis")) return { ok: false, reason: "reviewer-must-be-read-only" };
  for (let index = 1; index < writers.length; index += 1) {
    if (!dependsOn(writers[index]).includes(writers[index - 1].id)) return { ok: false, reason: "writers-must-be-chained" };
  }
  for (const reviewer of reviewers) {
    const names = dependsOn(reviewer);
    if (!writers.every((writer) => names.includes(writer.id))) {
      return { ok: false, reason: "reviewer-must-depend-on-all-writers" };
    }
  }
  return { ok: true };
}

/**
 * @param {unknown} value
 * @param {unknown} goalId
 * @returns {{ candidateCommit: string, targetBaseCommit: string, recoveryBranches: string[] } | null}
 */
export function normalizeBuilderResume(value, goalId) {
  if (value === undefined || value === null) return null;
  const checkpoint = /** @type {Record<string, any>} */ (value);
  if (
    typeof value !== "object" ||
    Array.isArray(value) ||
    typeof checkpoint.candidateCommit !== "string" ||
    !COMMIT_PATTERN.test(checkpoint.candidateCommit) ||
    typeof checkpoint.targetBaseCommit !== "string" ||
    !COMMIT_PATTERN.test(checkpoint.targetBaseCommit) ||
    !Array.isArray(checkpoint.recoveryBranches) ||
    checkpoint.recoveryBranches.length < 1 ||
    checkpoint.recoveryBranches.length > MAX_RECOVERY_BRANCHES
  ) {
    throw new Error("Checkpoint de recuperação do Builder inválido.");
  }
  const branches = checkpoint.recoveryBranches.map((entry) => (typeof entry === "string" ? entry : ""));
  const distinct = new Set(branches).size === branches.length;
  if (!distinct || !branches.every((branch) => parseTaskBranch(branch)?.goalId === goalId)) {
    throw new Error("Branches de recuperação não pertencem a este objetivo.");
  }
  return {
    candidateCommit: checkpoint.candidateCommit.toLowerCase(),
    targetBaseCommit: checkpoint.targetBaseCommit.toLowerCase(),
    recoveryBranches: branches,
  };
}
