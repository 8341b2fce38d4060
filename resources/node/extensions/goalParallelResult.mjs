// @ts-check
// Reading a Builder host's result on the goal's side: the review gate the
// goal trusts, the correction checkpoint that lets the next round build on
// a reviewed candidate, and the texts that tell the model and the user what
// came back.
import { isReviewRole } from "./goalParallelPlan.mjs";

const COMMIT = /^[0-9a-f]{40,64}$/i;
const TASK_ID = /^[A-Za-z0-9_-]+$/;

/** @param {unknown} value */
const isObject = (value) => !!value && typeof value === "object" && !Array.isArray(value);
/** @param {unknown} value @returns {any[]} */
const list = (value) => (Array.isArray(value) ? value.filter(isObject) : []);
/** @param {unknown} value @returns {value is string} */
export const isCommit = (value) => typeof value === "string" && COMMIT.test(value);
/** @param {unknown} text @param {number} limit */
const head = (text, limit) => [...String(text)].slice(0, limit).join("");

/** The ids of a result list, joined. @param {unknown} entries */
export const idsOf = (entries) => list(entries).map((e) => String(e.taskId ?? "")).join(", ");

/**
 * The gate that the goal takes from a result: review-passed only when
 * every reviewer of the batch cited the exact candidate with a valid PASS.
 * @param {any[]} tasks the batch's tasks @param {any} result
 */
export function builderGateForResult(tasks, result) {
  const reviewers = (Array.isArray(tasks) ? tasks : []).filter((task) => isReviewRole(task?.role));
  if (reviewers.length === 0) return "missing-review-verdict";
  if (result?.combinedValidation?.status === "failed") return "changes-required";
  if (result?.builderGate === "blocked" || result?.builderGate === "changes-required") return result.builderGate;
  const candidate = result?.candidateCommit;
  if (result?.builderGate === "review-passed" && isCommit(candidate)) {
    const receipts = list(result.gateReviewers);
    const approved = reviewers.every((task) => receipts.some((r) => r.taskId === task.id && r.verdict === "PASS" &&
      r.valid === true && typeof r.evidenceCommit === "string" && r.evidenceCommit.toLowerCase() === candidate.toLowerCase()));
    if (approved) return "review-passed";
  }
  return "missing-review-verdict";
}

/**
 * Where the next round may start: the reviewed candidate, its base and the
 * writers' intact recovery branches in writer order; null otherwise.
 * @param {any} goal @param {any[]} tasks @param {any} result
 * @returns {{ candidateCommit: string, targetBaseCommit: string, recoveryBranches: string[] } | null}
 */
export function builderCorrectionCheckpoint(goal, tasks, result) {
  if (!isCommit(result?.candidateCommit) || !isCommit(result?.targetBaseCommit)) return null;
  const candidate = result.candidateCommit.toLowerCase();
  const base = result.targetBaseCommit.toLowerCase();
  const stored = goal?.builder?.targetBaseCommit;
  if (typeof stored === "string" && stored && stored.toLowerCase() !== base) return null;
  const writers = (Array.isArray(tasks) ? tasks : []).filter((task) => task?.outputMode !== "analysis");
  const recovery = list(result.recovery);
  if (writers.length === 0 || recovery.length !== writers.length) return null;
  const workers = list(result.workers);
  const prefix = `vund-studio/goal-${goal?.id}/task-`;
  /** @type {string[]} */
  const branches = [];
  let last = "";
  for (const writer of writers) {
    const entries = recovery.filter((entry) => entry.taskId === writer.id);
    if (entries.length !== 1) return null;
    const entry = entries[0];
    const branch = entry.branch;
    const succeeded = workers.some((w) => w.taskId === writer.id && w.succeeded === true);
    if (entry.clean !== true || !succeeded || typeof branch !== "string" || !branch.startsWith(prefix) ||
        !TASK_ID.test(branch.slice(prefix.length)) || !isCommit(entry.commit)) return null;
    branches.push(branch);
    last = entry.commit.toLowerCase();
  }
  if (last !== candidate) return null;
  return { candidateCommit: candidate, targetBaseCommit: base, recoveryBranches: branches };
}

/** @param {any} validation */
export const validationFailed = (validation) => isObject(validation) &&
  (validation.status === "failed" || (validation.status !== "passed" && validation.passed === false));
/** @param {any} validation */
const validationPassed = (validation) => isObject(validation) && !validationFailed(validation) &&
  (validation.status === "passed" || validation.passed === true);

/**
 * What the model hears of the post-integration validation.
 * @param {any} validation the result's `combinedValidation`
 */
export function validationSummary(validation) {
  if (validationPassed(validation)) {
    return "Os validadores configurados também passaram depois da integração; continue o objetivo e execute a validação final quando concluir.";
  }
  if (!validationFailed(validation)) {
    return "Nenhum validador independente foi configurado para este objetivo; revise o resultado combinado e continue o objetivo.";
  }
  const details = list(validation.results).slice(0, 5).map((r) => {
    const exit = typeof r.exitCode === "number" ? String(r.exitCode) : "—";
    const line = `${typeof r.command === "string" ? r.command : ""} · exit ${exit}`;
    return typeof r.output === "string" && r.output ? `${line}\n${head(r.output, 1200)}` : line;
  }).join("\n\n");
  const error = typeof validation.error === "string" ? validation.error : "";
  return "A validação pós-integração falhou ou foi interrompida. Corrija o que for necessário e não declare conclusão ainda. " +
    error + "\n" + head(details, 6000);
}

/**
 * The outcome of a result that did not integrate everything, in parts
 * joined by "; ".
 * @param {any} result
 */
export function outcomeText(result) {
  /** @type {string[]} */
  const parts = [];
  const reasoned = (/** @type {any} */ e, /** @type {unknown} */ why) => (why ? `${e.taskId} (${why})` : String(e.taskId));
  if (list(result?.merged).length > 0) parts.push(`integrados ${idsOf(result.merged)}`);
  if (list(result?.conflicted).length > 0) {
    parts.push(`conflitos em ${list(result.conflicted).map((e) => reasoned(e, e.reason)).join(", ")}`);
  }
  if (list(result?.failed).length > 0) parts.push(`falhas em ${idsOf(result.failed)}`);
  if (list(result?.skipped).length > 0) {
    parts.push(`bloqueadas por dependência ${list(result.skipped).map((e) => reasoned(e, e.blockedBy ? `aguardava ${e.blockedBy}` : "")).join(", ")}`);
  }
  if (list(result?.noop).length > 0) parts.push(`sem alterações commitadas em ${idsOf(result.noop)}`);
  if (result?.stage === "uncertain" && typeof result.message === "string" && result.message) {
    parts.push(`journal incerto: ${head(result.message, 450)}`);
  }
  const validation = result?.combinedValidation;
  if (validationFailed(validation)) {
    const error = typeof validation.error === "string" && validation.error ? `: ${head(validation.error, 500)}` : "";
    parts.push(`validação pós-merge falhou${error}`);
  }
  return parts.length > 0 ? parts.join("; ") : "motivo não especificado";
}
