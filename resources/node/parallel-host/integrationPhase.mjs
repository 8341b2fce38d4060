// @ts-check
// The second half of a Builder batch, once every wave has ended and nothing
// was cancelled. Builder mode: the review gate over the exact candidate of the
// writer chain, the validators on it, and a fast-forward promotion; or the
// writers' branches kept as recovery points. Team mode: the successful writers
// merged one after another, the validators afterwards. Then the clean-up.
import { runValidationCommands } from "./goalValidation.mjs";
import { mergeTaskWorktree, promoteApprovedTaskWorktree, removeTaskWorktree } from "./goalWorktree.mjs";
import { runGitProcess } from "./gitProcess.mjs";
import { builderReviewDecision } from "./reviewGate.mjs";
import {
  dependencies,
  failedEntries,
  isAnalysis,
  noopEntry,
  roleLabel,
  skippedEntries,
  taskFields,
  workerEntry,
} from "./batchRecords.mjs";
import { isReviewRole } from "./workerPrompt.mjs";

const GIT_QUERY_TIMEOUT_MS = 5_000;
const OWN_COMMIT_TIMEOUT_MS = 10_000;
const MAX_VALIDATORS = 5;
const MAX_VALIDATOR_LINE_CHARS = 280;
const MAX_VALIDATION_ERROR_CHARS = 1_000;
const COMMIT_PATTERN = /^[0-9a-f]{40,64}$/;
const INVALID_CANDIDATE =
  "O candidato não é um commit limpo e identificável; preservei as branches para recuperação.";
const VALIDATION_CHANGED_CANDIDATE =
  "A validação alterou o worktree após a revisão; o SHA aprovado não foi promovido.";

/**
 * @typedef {import("./batchRecords.mjs").Batch} Batch
 * @typedef {import("./batchRecords.mjs").TaskRunRecord} TaskRunRecord
 */

/** @param {string[]} args @param {string} cwd @param {number} [timeoutMs] */
function gitAnswer(args, cwd, timeoutMs = GIT_QUERY_TIMEOUT_MS) {
  const run = runGitProcess(args, { cwd, timeoutMs });
  return run.ok ? run.stdout.trim().split("\n")[0].trim().toLowerCase() : "";
}

/**
 * The state of a task's worktree; intact means both commits present and
 * equal, clean, and at the expected commit (its base commit by default).
 * @param {Batch} batch @param {TaskRunRecord} record @param {string} [expected]
 */
export function inspectWorkerWorktree(batch, record, expected = record.baseCommit ?? "") {
  const path = record.path ?? "";
  const headCommit = path === "" ? "" : gitAnswer(["rev-parse", "--verify", "HEAD^{commit}"], path);
  const branchCommit = gitAnswer(
    ["rev-parse", "--verify", "--quiet", `refs/heads/${record.branch}^{commit}`],
    batch.repoRoot,
  );
  const status = path === "" ? null : runGitProcess(["status", "--porcelain", "--untracked-files=all"], {
    cwd: path,
    timeoutMs: GIT_QUERY_TIMEOUT_MS,
  });
  const clean = status !== null && status.ok && status.stdout.trim() === "";
  const intact =
    headCommit !== "" && headCommit === branchCommit && clean && headCommit === expected.toLowerCase();
  return { headCommit, branchCommit, clean, intact };
}

/** @param {Batch} batch @param {TaskRunRecord} record */
function hasOwnCommit(batch, record) {
  // The branch in full: a tag of the same short name would be taken first.
  const range = `${record.baseCommit}..refs/heads/${record.branch}`;
  const count = gitAnswer(["rev-list", "--count", range], batch.repoRoot, OWN_COMMIT_TIMEOUT_MS);
  return Number.parseInt(count, 10) > 0;
}

/** @param {Batch} batch */
function hasValidators(batch) {
  return batch.validators.some((line) => typeof line === "string" && line.trim() !== "");
}

/** @param {Batch} batch */
function validatorText(batch) {
  return batch.validators
    .filter((line) => typeof line === "string")
    .slice(0, MAX_VALIDATORS)
    .map((line) => /** @type {string} */ (line).slice(0, MAX_VALIDATOR_LINE_CHARS))
    .join("\n");
}

/**
 * Runs the validators in a folder; an exception becomes a failed run.
 * @param {Batch} batch @param {string} cwd
 * @param {{ aborted: string, failed: string }} errors @param {Record<string, unknown>} extra
 */
async function validate(batch, cwd, errors, extra) {
  const startedAt = Date.now();
  try {
    const run = await runValidationCommands(validatorText(batch), cwd, { signal: batch.signal ?? undefined });
    const passed = run.passed === true;
    return {
      ...run,
      status: passed ? "passed" : "failed",
      ...(passed ? {} : { error: run.aborted ? errors.aborted : errors.failed }),
      ...extra,
    };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return {
      status: "failed",
      cwd,
      ...extra,
      startedAt,
      finishedAt: Date.now(),
      results: [],
      passed: false,
      error: message.slice(0, MAX_VALIDATION_ERROR_CHARS),
    };
  }
}

// ---------------------------------------------------------------- Builder mode

/**
 * The candidate of the writer chain, the integrity of every analysis task
 * that ran, and the reviewers' decision over them.
 * @param {Batch} batch
 */
function judgeCandidate(batch) {
  const lastWriter = batch.tasks.filter((task) => !isAnalysis(task)).at(-1);
  const candidate = lastWriter ? batch.records.get(lastWriter.id) : undefined;
  const candidateCommit =
    candidate?.succeeded && candidate.path ? gitAnswer(["rev-parse", "HEAD"], candidate.path) : "";
  const candidateValid =
    candidate !== undefined &&
    COMMIT_PATTERN.test(candidateCommit) &&
    candidateCommit !== batch.targetBaseCommit &&
    inspectWorkerWorktree(batch, candidate, candidateCommit).intact;

  /** @type {Map<string, string>} analysis task -> integrity error ("" when intact) */
  const integrity = new Map();
  for (const record of batch.runOrder) {
    if (!isAnalysis(record.task)) continue;
    const expected = isReviewRole(record.task.role) ? candidateCommit : record.baseCommit;
    const intact = inspectWorkerWorktree(batch, record, expected).intact;
    integrity.set(
      record.taskId,
      intact ? "" : `A tarefa de análise ${record.taskId} alterou seu worktree ou não revisou o SHA candidato exato.`,
    );
  }
  const reports = batch.runOrder.map((record) => ({
    taskId: record.taskId,
    assistantReply: record.outcome?.assistantReply ?? "",
    succeeded: record.succeeded,
    ...(integrity.get(record.taskId) ? { integrityError: integrity.get(record.taskId) } : {}),
  }));
  const decision = builderReviewDecision(batch.tasks, reports, candidateCommit, candidate?.path);
  const firstIntegrityError = [...integrity.values()].find((error) => error !== "");

  /** @type {string} */
  let gate = decision.gate;
  /** @type {string | undefined} */
  let gateMessage;
  if (!candidateValid) [gate, gateMessage] = ["blocked", INVALID_CANDIDATE];
  else if (firstIntegrityError) [gate, gateMessage] = ["blocked", firstIntegrityError];
  return { candidate, candidateCommit, integrity, decision, gate, gateMessage };
}

/**
 * @param {Batch} batch
 * @returns {Promise<Record<string, unknown>>} form E or form F
 */
async function finishBuilderBatch(batch) {
  batch.emit("review-start", "running", {
    message: "Agentes terminaram; verificando o candidato e coletando revisões independentes",
  });
  const judged = judgeCandidate(batch);
  const { candidate, candidateCommit, integrity, decision } = judged;
  let { gate, gateMessage } = judged;

  /** @type {Record<string, unknown> | undefined} */
  let combinedValidation;
  if (gate === "review-passed" && candidate && hasValidators(batch)) {
    const checked = await validateCandidate(batch, candidate, candidateCommit);
    combinedValidation = checked.combinedValidation;
    if (checked.gate) [gate, gateMessage] = [checked.gate, checked.message];
  }

  /** @type {string | undefined} */
  let promotedCommit;
  if (gate === "review-passed" && candidate) {
    batch.emit("promotion-start", "running", {
      taskId: candidate.taskId,
      message: "Revisões aprovadas; promovendo o candidato para a branch do projeto",
    });
    const promotion = promoteApprovedTaskWorktree(
      batch.repoRoot,
      candidate.branch,
      batch.targetBranch,
      batch.targetBaseCommit,
      candidateCommit,
    );
    if (promotion.ok) promotedCommit = /** @type {string} */ (promotion.promotedCommit);
    else [gate, gateMessage] = ["blocked", promotion.message || promotion.reason];
  }

  const gateFields = { candidateCommit, gateReviewers: decision.reviewers, combinedValidation };
  if (gate !== "review-passed" || promotedCommit === undefined) {
    return gateNotPassed(batch, gate, gateMessage, integrity, gateFields);
  }
  batch.emit("review-finished", "completed", { message: "Revisões independentes aprovaram o mesmo candidato" });
  const integration = integrationRecord(batch, promotedCommit);
  cleanUp(batch, integration);
  return finalResult(batch, integration, combinedValidation, {
    builderGate: "review-passed",
    gateReviewers: decision.reviewers,
    candidateCommit,
    targetBaseCommit: batch.targetBaseCommit,
    promotedCommit,
  });
}

/**
 * @param {Batch} batch @param {TaskRunRecord} candidate @param {string} candidateCommit
 * @returns {Promise<{ combinedValidation: Record<string, unknown>, gate?: string, message?: string }>}
 */
async function validateCandidate(batch, candidate, candidateCommit) {
  batch.emit("validation-start", "running", { message: "Revisões aprovadas; executando validadores na branch candidata" });
  const combinedValidation = await validate(
    batch,
    candidate.path ?? "",
    {
      aborted: "Validação da branch candidata interrompida; o workspace não foi alterado.",
      failed: "Validação da branch candidata falhou; o workspace não foi alterado.",
    },
    { candidateCommit },
  );
  const passed = combinedValidation.status === "passed";
  /** @type {{ combinedValidation: Record<string, unknown>, gate?: string, message?: string }} */
  const answer = { combinedValidation };
  if (!passed) answer.gate = "changes-required";
  else if (!inspectWorkerWorktree(batch, candidate, candidateCommit).intact) {
    answer.gate = "blocked";
    answer.message = VALIDATION_CHANGED_CANDIDATE;
  }
  batch.emit("validation-finished", passed ? "passed" : "failed", {
    taskId: candidate.taskId,
    role: "testing",
    message: passed ? "Validadores passaram na branch candidata" : "Validação não aprovada; a branch não foi promovida",
  });
  return answer;
}

/**
 * Nothing reaches the project's branch; the writers' worktrees and branches
 * stay as recovery points, and so do analysis worktrees that failed their
 * integrity test.
 * @param {Batch} batch @param {string} gate @param {string | undefined} gateMessage
 * @param {Map<string, string>} integrity
 * @param {{ candidateCommit: string, gateReviewers: unknown[], combinedValidation: Record<string, unknown> | undefined }} fields
 */
function gateNotPassed(batch, gate, gateMessage, integrity, fields) {
  batch.emit("review-finished", gate, {
    message: gateMessage ?? `Revisão terminou com estado ${gate}; alterações preservadas para ajuste`,
  });
  for (const record of batch.runOrder) {
    if (isAnalysis(record.task) && integrity.get(record.taskId) === "" && record.path) {
      removeTaskWorktree(batch.repoRoot, record.path, { deleteBranch: "force" });
    }
  }
  const recovery = [];
  for (const task of batch.tasks) {
    if (isAnalysis(task)) continue;
    const record = batch.records.get(task.id);
    if (!record?.branch || !record.path) continue;
    const state = inspectWorkerWorktree(batch, record);
    recovery.push({
      taskId: record.taskId,
      branch: record.branch,
      path: record.path,
      commit: state.branchCommit || null,
      clean: state.clean && state.headCommit !== "" && state.headCommit === state.branchCommit,
    });
  }
  return {
    ok: false,
    stage: "review-gate",
    builderGate: gate,
    ...(gateMessage !== undefined ? { message: gateMessage } : {}),
    targetBaseCommit: batch.targetBaseCommit,
    candidateCommit: fields.candidateCommit || null,
    gateReviewers: fields.gateReviewers,
    ...(fields.combinedValidation ? { combinedValidation: fields.combinedValidation } : {}),
    workers: batch.runOrder.map((record) => workerEntry(record, "E")),
    merged: [],
    conflicted: [],
    failed: failedEntries(batch, "E"),
    noop: [],
    skipped: skippedEntries(batch),
    recovery,
  };
}

// ---------------------------------------------------------------- integration record

/**
 * @typedef {{ merged: { taskId: string, mergeCommit: string }[], noop: { taskId: string, reason: string }[],
 *   mergedIds: Set<string>, noopIds: Set<string> }} Integration
 */

/**
 * Which writers reached the project's branch and which changed nothing. With
 * a promoted candidate no merge runs; in team mode each merge leaf is merged
 * and brings its chain of successful parents with it.
 * @param {Batch} batch @param {string | undefined} promotedCommit
 * @returns {Integration}
 */
function integrationRecord(batch, promotedCommit) {
  /** @type {Integration} */
  const integration = { merged: [], noop: [], mergedIds: new Set(), noopIds: new Set() };
  /** @param {TaskRunRecord} record @param {string} mergeCommit */
  const addMerged = (record, mergeCommit) => {
    if (integration.mergedIds.has(record.taskId)) return;
    integration.mergedIds.add(record.taskId);
    integration.merged.push({ taskId: record.taskId, mergeCommit });
  };
  /** @param {TaskRunRecord} record */
  const addNoop = (record) => {
    if (integration.noopIds.has(record.taskId)) return;
    integration.noopIds.add(record.taskId);
    integration.noop.push(noopEntry(record));
  };

  const writers = batch.runOrder.filter((record) => record.succeeded && !isAnalysis(record.task));
  /** @type {Map<string, boolean>} */
  const own = new Map(writers.map((record) => [record.taskId, hasOwnCommit(batch, record)]));
  if (promotedCommit !== undefined) {
    for (const record of writers) (own.get(record.taskId) ? addMerged(record, promotedCommit) : addNoop(record));
    return integration;
  }

  const successfulWriter = (/** @type {string} */ id) => own.has(id);
  const children = (/** @type {string} */ id) =>
    batch.tasks.filter((task) => dependencies(task).includes(id)).map((task) => task.id);
  const isLeaf = (/** @type {TaskRunRecord} */ record) => !children(record.taskId).some(successfulWriter);

  for (const record of writers) if (!own.get(record.taskId) && isLeaf(record)) addNoop(record);

  /** @type {Set<string>} */
  const integrated = new Set();
  /** @param {string} id @param {string} mergeCommit */
  const integrateChain = (id, mergeCommit) => {
    const record = batch.records.get(id);
    if (!record || !record.succeeded || isAnalysis(record.task) || integrated.has(id)) return;
    integrated.add(id);
    for (const dependency of dependencies(record.task)) integrateChain(dependency, mergeCommit);
    if (own.get(id)) addMerged(record, mergeCommit);
    else addNoop(record);
  };

  for (const leaf of writers.filter(isLeaf)) {
    const leafDependencies = dependencies(leaf.task);
    const nothingToBring = leafDependencies.every((id) => successfulWriter(id) && !own.get(id));
    if (!own.get(leaf.taskId) && nothingToBring) continue;
    const label = roleLabel(leaf.task, "Agente");
    batch.emit("integration-start", "running", { ...taskFields(leaf), message: `${label}: integrando alterações revisadas` });
    const merge = mergeTaskWorktree(batch.repoRoot, leaf.branch, batch.targetBranch);
    batch.emit("integration-finished", merge.ok ? "completed" : "failed", {
      ...taskFields(leaf),
      message: merge.ok ? `${label}: integração concluída` : `${label}: integração bloqueada por conflito`,
    });
    if (!merge.ok) {
      batch.conflicted.push({
        taskId: leaf.taskId,
        branch: leaf.branch,
        path: leaf.path,
        reason: merge.reason,
        message: merge.message,
      });
    } else if (merge.alreadyUpToDate) addNoop(leaf);
    else integrateChain(leaf.taskId, /** @type {string} */ (merge.mergeCommit));
  }

  for (const record of writers) {
    if (!own.get(record.taskId) && !integrated.has(record.taskId)) addNoop(record);
  }
  return integration;
}

/**
 * Removes every worktree of the batch but those of conflicted tasks and all
 * their dependencies. A branch that reached the project is deleted only if
 * git agrees it is merged; any other by force. Failures are ignored.
 * @param {Batch} batch @param {Integration} integration
 */
function cleanUp(batch, integration) {
  /** @type {Set<string>} */
  const retained = new Set();
  const pending = batch.conflicted.map((entry) => entry.taskId);
  while (pending.length > 0) {
    const id = /** @type {string} */ (pending.pop());
    if (retained.has(id)) continue;
    retained.add(id);
    pending.push(...dependencies(batch.entries.get(id)?.task));
  }
  for (const record of batch.created) {
    if (retained.has(record.taskId) || !record.path) continue;
    const reached = integration.mergedIds.has(record.taskId) || integration.noopIds.has(record.taskId);
    removeTaskWorktree(batch.repoRoot, record.path, { deleteBranch: reached ? "if-merged" : "force" });
  }
}

// ---------------------------------------------------------------- team mode

/** @param {Batch} batch */
async function finishTeamBatch(batch) {
  const integration = integrationRecord(batch, undefined);
  cleanUp(batch, integration);
  /** @type {Record<string, unknown> | undefined} */
  let combinedValidation;
  if (integration.merged.length > 0 && hasValidators(batch)) {
    batch.emit("validation-start", "running", { role: "testing", message: "Executando validadores depois da integração" });
    combinedValidation = await validate(
      batch,
      batch.repoRoot,
      { aborted: "Validação pós-integração interrompida.", failed: "Um ou mais validadores pós-integração falharam." },
      {},
    );
    const passed = combinedValidation.status === "passed";
    batch.emit("validation-finished", passed ? "passed" : "failed", {
      role: "testing",
      message: passed ? "Validação pós-integração concluída" : "Validação pós-integração encontrou falhas",
    });
  }
  return finalResult(batch, integration, combinedValidation, {});
}

/**
 * Form F, after the "batch-finished" event.
 * @param {Batch} batch @param {Integration} integration
 * @param {Record<string, unknown> | undefined} combinedValidation @param {Record<string, unknown>} builderFields
 */
function finalResult(batch, integration, combinedValidation, builderFields) {
  const failed = failedEntries(batch, "F");
  const skipped = skippedEntries(batch);
  const clear =
    failed.length === 0 && skipped.length === 0 && batch.conflicted.length === 0 && integration.noop.length === 0;
  batch.emit("batch-finished", clear ? "completed" : "attention", {
    message: clear ? "Rodada finalizada e resultado registrado" : "Rodada finalizada com itens que precisam de atenção",
  });
  return {
    ok: clear,
    stage: "done",
    workers: batch.runOrder.map((record) => workerEntry(record, "F")),
    merged: integration.merged,
    conflicted: batch.conflicted,
    failed,
    noop: integration.noop,
    ...(skipped.length > 0 ? { skipped } : {}),
    ...(combinedValidation ? { combinedValidation } : {}),
    ...builderFields,
  };
}

/**
 * @param {Batch} batch
 * @returns {Promise<Record<string, unknown>>}
 */
export function finishBatch(batch) {
  return batch.builderMode ? finishBuilderBatch(batch) : finishTeamBatch(batch);
}
