// @ts-check
// Git primitives of the Builder: one temporary branch and one linked worktree
// per delegated task, the no-fast-forward merge of a task branch into the
// branch that is checked out, the fast-forward promotion of a reviewed
// candidate, the preparation of a correction batch, listing and removal.
//
// Promises kept here: never `git init`; no commit on the user's branch other
// than a merge commit of mergeTaskWorktree or the fast-forward of
// promoteApprovedTaskWorktree; git only by argument list, every caller value
// checked before it becomes an argument; a conflicting merge is always
// aborted; no branch switch in the user's worktree. Every operation is
// synchronous and answers a plain result; only the two naming functions throw.
import { closeSync, existsSync, realpathSync } from "node:fs";
import { basename, dirname, isAbsolute, join, relative, resolve, sep } from "node:path";

import { appendFileBeneath, makeFolderBeneath, openFolderBeneath } from "./beneath.mjs";
import { readBoundedText } from "./boundedRead.mjs";
import { isMissingExecutable, isTimeout, runGitProcess } from "./gitProcess.mjs";

export const TASK_BRANCH_PREFIX = "vund-studio/goal-";
export const TASK_WORKTREE_DIRECTORY = ".vund-studio/worktrees";
export const MAX_PARALLEL_TASK_WORKTREES = 6;

const GIT_TIMEOUT_MS = 30_000;
const LONG_GIT_TIMEOUT_MS = 120_000;
const OUTPUT_CUT_CHARS = 8_000;
const OUTPUT_CUT_MARK = "\n[saída truncada pelo limite do Studio]";
const EXCLUDE_ENTRY = "/.vund-studio/worktrees/";
const EXCLUDE_COMMENT = "# Vund Studio: worktrees temporários de tarefas paralelas";
const MAX_EXCLUDE_FILE_BYTES = 16 * 1024 * 1024;
const ID_PATTERN = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;
const COMMIT_PATTERN = /^[0-9a-fA-F]{40,64}$/;
const TASK_BRANCH_PATTERN = /^vund-studio\/goal-(.+)\/task-([^/]+)$/;

const MESSAGES = {
  cwdNotFound: "A pasta do projeto não existe ou não está acessível.",
  gitUnavailable: "O executável git não foi encontrado no PATH.",
  gitQueryFailed: "Não foi possível consultar o git.",
  notAWorkTree:
    "A pasta não é um repositório Git; o Studio não inicializa Git automaticamente. Use execução sequencial.",
  rootFailed: "Não foi possível resolver a raiz do repositório.",
  listFailed: "Não foi possível listar worktrees.",
  notARepo: "A pasta não é um repositório Git.",
  headFailed: "Não foi possível consultar o commit base.",
  noCommits:
    "O repositório ainda não tem commits; worktrees exigem um commit base. O Studio não cria commits automaticamente.",
  branchFailed: "Não foi possível consultar a branch ativa.",
  statusFailed: "Não foi possível verificar alterações locais.",
  invalidId: "goalId e taskId devem ter 1–64 caracteres [A-Za-z0-9_-] e começar com letra ou dígito.",
  namingThrow: "goalId/taskId inválido para worktree de tarefa.",
  invalidBaseRef: "A referência base do worker é inválida.",
  baseRefNotFound: "A referência base do worker não existe ou não resolve para um commit.",
  workerLimit: `Este objetivo já tem ${MAX_PARALLEL_TASK_WORKTREES} worktrees de tarefa ativos.`,
  worktreeAddFailed: "git worktree add falhou.",
  mergeInvalidBranch: "Só branches de tarefa vund-studio/goal-<goal>/task-<id> podem ser integrados.",
  promotionInvalidBranch: "Só branches de tarefa Vund Studio podem ser promovidos.",
  invalidTarget: "Branch alvo inválido.",
  promotionTargetRefused: "Branch alvo recusada pelo git.",
  mergeDirty:
    "Há alterações locais não commitadas em arquivos rastreados; a integração foi recusada para preservá-las.",
  promotionDirty: "Há alterações locais (incluindo arquivos novos); a promoção foi recusada para preservá-las.",
  retryDirty: "Há alterações locais no projeto; a rodada corretiva foi bloqueada para preservá-las.",
  mergeFailed: "git merge falhou.",
  mergeFailedNoConflict:
    "git merge falhou sem conflito de conteúdo (ex.: identidade git ausente ou arquivos não rastreados seriam sobrescritos).",
  conflictAborted:
    "Conflito de merge; a integração foi abortada e o repositório voltou ao estado anterior. É necessária decisão humana.",
  conflictNotRestored:
    "Conflito de merge e o git merge --abort não restaurou o estado anterior; intervenção manual necessária.",
  invalidCandidate: "O SHA aprovado ou a base do Builder é inválido.",
  promotionTargetMoved:
    "O branch alvo mudou durante revisão/validação; o candidato precisa ser revisado sobre a base atual.",
  retryTargetMoved: "A branch alvo mudou desde a revisão anterior; o candidato precisa de uma nova base.",
  candidateMoved: "A branch candidata já não aponta para o SHA aprovado.",
  candidateEmpty: "O candidato não contém alterações para promover.",
  promotionBaseMismatch: "O SHA aprovado não descende da base revisada.",
  retryBaseMismatch: "O candidato anterior não descende da base persistida do Builder.",
  promotionFailed: "Não foi possível promover o SHA aprovado sem criar outra revisão.",
  promotionShaMismatch: "A promoção não terminou no SHA aprovado; é necessária reconciliação manual.",
  recoveryIncomplete: "O checkpoint de recuperação do Builder está incompleto.",
  recoveryForeign: "A recuperação contém branches repetidos ou de outro objetivo.",
  recoveryMismatch:
    "Os worktrees ativos não correspondem ao checkpoint salvo; preservei todos para reconciliação.",
  retryNotCheckedOut: "A branch alvo do Builder não está ativa nesta pasta.",
  candidateBranchMismatch: "A última branch de recuperação não aponta para o SHA candidato revisado.",
  invalidPath: "Informe o caminho do worktree.",
  invalidOption: 'Opção deleteBranch inválida: use false, "if-merged" ou "force".',
  outsideManaged: "Só removo worktrees diretamente dentro de .vund-studio/worktrees.",
  managedNotAFolder: "A pasta .vund-studio/worktrees do projeto é um link ou não é uma pasta; nenhum worktree foi criado através dela.",
  notATaskWorktree: "O caminho não é um worktree de tarefa registrado pelo git.",
  worktreeRemoveFailed: "git worktree remove falhou.",
};

/**
 * @typedef {{ ok: false, reason: string, message: string, [field: string]: unknown }} Failure
 * @typedef {{ ok: boolean, status: number | null, stdout: string, stderr: string, output: string,
 *   error: NodeJS.ErrnoException | null }} GitRun
 * @typedef {{ path: string, head: string | null, branch: string, goalId: string | null,
 *   taskId: string | null, locked: boolean, prunable: boolean }} TaskWorktreeEntry
 * @typedef {{ ok: true, repoRoot: string, headCommit: string, headBranch: string | null, dirty: boolean }} Support
 * @typedef {{ ok: true, repoRoot: string, branch: string, path: string, baseCommit: string,
 *   excludeAdded: boolean }} Created
 * @typedef {{ ok: true, repoRoot: string, branch: string, targetBranch: string, preMergeHead: string,
 *   mergeCommit: string, alreadyUpToDate: boolean, output: string }} Merged
 * @typedef {{ ok: true, repoRoot: string, branch: string, targetBranch: string, prePromotionHead: string,
 *   candidateCommit: string, promotedCommit: string, output: string }} Promoted
 * @typedef {{ ok: true, repoRoot: string, baseCommit: string, removed: string[] }} RetryPrepared
 * @typedef {{ ok: true, repoRoot: string, path: string, branch: string, branchDeleted: boolean,
 *   branchOutput?: string }} Removed
 */

// ---------------------------------------------------------------- naming

/** @param {unknown} value @returns {value is string} */
export function isValidWorktreeId(value) {
  return typeof value === "string" && ID_PATTERN.test(value);
}

/** @param {unknown} goalId @param {unknown} taskId */
export function taskWorktreeBranch(goalId, taskId) {
  if (!isValidWorktreeId(goalId) || !isValidWorktreeId(taskId)) throw new Error(MESSAGES.namingThrow);
  return `${TASK_BRANCH_PREFIX}${goalId}/task-${taskId}`;
}

/** @param {unknown} goalId @param {unknown} taskId */
export function taskWorktreeRelativePath(goalId, taskId) {
  if (!isValidWorktreeId(goalId) || !isValidWorktreeId(taskId)) throw new Error(MESSAGES.namingThrow);
  return `${TASK_WORKTREE_DIRECTORY}/${goalId}-${taskId}`;
}

/** @param {unknown} branch @returns {{ goalId: string, taskId: string } | null} */
export function parseTaskBranch(branch) {
  if (typeof branch !== "string") return null;
  const match = TASK_BRANCH_PATTERN.exec(branch);
  if (!match || !isValidWorktreeId(match[1]) || !isValidWorktreeId(match[2])) return null;
  return { goalId: match[1], taskId: match[2] };
}

// ---------------------------------------------------------------- git runs

// A merge made here never opens an editor for its message.
const MERGE_VARIABLES = Object.freeze({ GIT_MERGE_AUTOEDIT: "no" });

/** @param {string} text */
function cutOutput(text) {
  return text.length > OUTPUT_CUT_CHARS ? text.slice(0, OUTPUT_CUT_CHARS) + OUTPUT_CUT_MARK : text;
}

/**
 * @param {string} cwd
 * @param {string[]} args
 * @param {number} [timeoutMs]
 * @returns {GitRun}
 */
function runGit(cwd, args, timeoutMs = GIT_TIMEOUT_MS) {
  const run = runGitProcess(args, { cwd, env: MERGE_VARIABLES, timeoutMs });
  const output = cutOutput([run.stdout, run.stderr].filter((text) => text.trim() !== "").join("\n").trim());
  return { ...run, output };
}

/**
 * @param {string} reason
 * @param {string} message
 * @param {Record<string, unknown>} [extra]
 * @returns {Failure}
 */
function fail(reason, message, extra = {}) {
  return { ok: false, reason, message, ...extra };
}

/**
 * A failed run named by its step: a missing git and a time-out have their
 * own reasons; anything else is the step's own reason and message.
 * @param {GitRun} run @param {string} reason @param {string} message
 * @param {Record<string, unknown>} [extra]
 */
function processFailure(run, reason, message, extra = {}) {
  if (isMissingExecutable(run)) return fail("git-unavailable", MESSAGES.gitUnavailable);
  if (isTimeout(run)) return fail("git-timeout", `O git excedeu o tempo limite: ${message}`, { output: run.output });
  return fail(reason, message, { output: run.output, ...extra });
}

/** @param {string} text */
function firstLine(text) {
  return text.trim().split(/\r?\n/)[0]?.trim() ?? "";
}

/**
 * A path git printed on a line of its own, only the line's end taken off: a
 * folder's name may end in white space or hold a line break, and trimmed it
 * would name another folder.
 * @param {string} text
 */
function pathLine(text) {
  return text.endsWith("\n") ? text.slice(0, -1) : text;
}

/**
 * A branch named in full for a git run that takes any revision: git's
 * short-name lookup takes a tag or another ref of the same name before a
 * branch, and a worker that runs git in its worktree could leave one there.
 * @param {string} branch
 */
function branchRef(branch) {
  return `refs/heads/${branch}`;
}

/** @param {unknown} value @returns {value is string} */
function isCommitId(value) {
  return typeof value === "string" && COMMIT_PATTERN.test(value);
}

/** @param {string} cwd @param {string} ref @returns {string} the commit, or empty */
function resolveCommit(cwd, ref) {
  const run = runGit(cwd, ["rev-parse", "--verify", "--quiet", `${ref}^{commit}`]);
  const commit = run.ok ? firstLine(run.stdout).toLowerCase() : "";
  return isCommitId(commit) ? commit : "";
}

/** @param {string} cwd @param {string} ancestor @param {string} descendant */
function isAncestor(cwd, ancestor, descendant) {
  return runGit(cwd, ["merge-base", "--is-ancestor", ancestor, descendant]).ok;
}

/** @param {string} path */
function canonicalPath(path) {
  const absolute = resolve(path);
  try {
    return realpathSync(absolute);
  } catch {
    return absolute;
  }
}

/** @param {string} a @param {string} b */
function samePath(a, b) {
  const left = canonicalPath(a);
  const right = canonicalPath(b);
  return process.platform === "win32" ? left.toLowerCase() === right.toLowerCase() : left === right;
}

/** @param {unknown} folder @returns {folder is string} */
function isExistingPath(folder) {
  return typeof folder === "string" && folder.trim() !== "" && existsSync(folder);
}

/**
 * A reference or branch a caller names: no option lookalike, no reflog selector.
 * @param {unknown} ref @returns {ref is string}
 */
function isSafeRefText(ref) {
  return typeof ref === "string" && ref.trim() !== "" && !ref.startsWith("-") && !ref.includes("@{");
}

// ---------------------------------------------------------------- probe

/**
 * Read-only look at a folder: is it a work tree with a commit, which branch,
 * any local change. Never initialises a repository.
 * @param {unknown} folder
 * @returns {Support | Failure}
 */
export function inspectWorktreeSupport(folder) {
  if (!isExistingPath(folder)) return fail("cwd-not-found", MESSAGES.cwdNotFound);
  // One run answers both questions: "true" and then the top level.
  const inside = runGit(folder, ["rev-parse", "--is-inside-work-tree", "--show-toplevel"]);
  if (inside.error) return processFailure(inside, "not-a-git-repo", MESSAGES.gitQueryFailed);
  const [answer = "", ...rest] = inside.stdout.split("\n");
  const topText = pathLine(rest.join("\n"));
  if (answer.trim() !== "true") return fail("not-a-git-repo", MESSAGES.notAWorkTree, { output: inside.output });
  if (inside.status !== 0 || topText === "") return fail("not-a-git-repo", MESSAGES.rootFailed, { output: inside.output });
  const repoRoot = canonicalPath(topText);

  const head = runGit(repoRoot, ["rev-parse", "--verify", "--quiet", "HEAD^{commit}"]);
  if (head.error) return processFailure(head, "git-head-failed", MESSAGES.headFailed);
  if (head.status !== 0) return fail("no-commits", MESSAGES.noCommits, { repoRoot });
  const headCommit = firstLine(head.stdout).toLowerCase();

  const symbolic = runGit(repoRoot, ["symbolic-ref", "--quiet", "--short", "HEAD"]);
  /** @type {string | null} */
  let headBranch = null;
  if (symbolic.error || (symbolic.status !== 0 && symbolic.status !== 1)) {
    return processFailure(symbolic, "git-branch-failed", MESSAGES.branchFailed);
  }
  if (symbolic.status === 0) headBranch = firstLine(symbolic.stdout) || null;

  const status = runGit(repoRoot, ["status", "--porcelain", "--untracked-files=all"]);
  if (!status.ok) return processFailure(status, "git-status-failed", MESSAGES.statusFailed);
  return { ok: true, repoRoot, headCommit, headBranch, dirty: status.stdout.trim() !== "" };
}

// ---------------------------------------------------------------- creation

/**
 * The exclude file's text, empty when there is none. It is read as a regular
 * file that is no link, so the append after it never goes through a link nor
 * waits on a FIFO; anything else leaves by an exception.
 * @param {string} file
 */
function excludeFileText(file) {
  try {
    return readBoundedText(file, MAX_EXCLUDE_FILE_BYTES, { follow: false });
  } catch (error) {
    if (/** @type {NodeJS.ErrnoException} */ (error).code === "ENOENT") return "";
    throw error;
  }
}

/**
 * Adds the managed folder to the repository's local exclude file once, so
 * that task worktrees never show in the main worktree's status or `add -A`.
 * The git folder is where git says; `info` below it is opened without
 * following a link (a downloaded repository may carry one there), and the
 * file is reached through that folder. A file-system error here leaves by
 * an exception.
 * @param {string} repoRoot
 * @returns {boolean} whether the entry was appended now
 */
function ensureWorktreeDirectoryExcluded(repoRoot) {
  const run = runGit(repoRoot, ["rev-parse", "--git-path", "info/exclude"]);
  const answer = run.ok ? firstLine(run.stdout) : "";
  if (answer === "") return false;
  const file = resolve(repoRoot, answer);
  if (basename(file) !== "exclude" || basename(dirname(file)) !== "info") return false;
  const info = openFolderBeneath(dirname(dirname(file)), "info", { create: true });
  try {
    const inside = `/proc/self/fd/${info}/exclude`;
    const current = excludeFileText(inside);
    if (current.split(/\r?\n/).some((line) => line.trim() === EXCLUDE_ENTRY)) return false;
    const lead = current !== "" && !current.endsWith("\n") ? "\n" : "";
    // Through the same folder; what stands at the name now is looked at
    // again on the open file: a FIFO swapped in since the read is not waited
    // on, and a file with other names (hard links) is not appended to,
    // since the lines would reach it under those names too.
    appendFileBeneath(`/proc/self/fd/${info}`, "exclude", `${lead}${EXCLUDE_COMMENT}\n${EXCLUDE_ENTRY}\n`);
    return true;
  } finally {
    closeSync(info);
  }
}

/**
 * @param {unknown} folder
 * @param {unknown} goalId
 * @param {unknown} taskId
 * @param {unknown} [baseRef] branch name or commit; HEAD when absent
 * @returns {Created | Failure}
 */
export function createTaskWorktree(folder, goalId, taskId, baseRef) {
  if (!isValidWorktreeId(goalId) || !isValidWorktreeId(taskId)) return fail("invalid-id", MESSAGES.invalidId);
  const probe = inspectWorktreeSupport(folder);
  if (!probe.ok) return probe;
  const { repoRoot } = probe;
  let baseCommit = probe.headCommit;
  if (baseRef !== undefined && baseRef !== null) {
    if (!isSafeRefText(baseRef)) return fail("invalid-base-ref", MESSAGES.invalidBaseRef);
    const named = parseTaskBranch(baseRef) ? branchRef(baseRef) : baseRef;
    const resolved = runGit(repoRoot, ["rev-parse", "--verify", "--quiet", `${named}^{commit}`]);
    const commit = resolved.ok ? firstLine(resolved.stdout).toLowerCase() : "";
    if (!isCommitId(commit)) return fail("base-ref-not-found", MESSAGES.baseRefNotFound);
    baseCommit = commit;
  }

  const branch = taskWorktreeBranch(goalId, taskId);
  const path = join(repoRoot, taskWorktreeRelativePath(goalId, taskId));
  const format = runGit(repoRoot, ["check-ref-format", "--branch", branch]);
  if (!format.ok) return processFailure(format, "invalid-branch", `Nome de branch recusado pelo git: ${branch}`);
  if (runGit(repoRoot, ["rev-parse", "--verify", "--quiet", `refs/heads/${branch}`]).ok) {
    return fail("branch-exists", `O branch ${branch} já existe; não sobrescrevi trabalho anterior.`, { branch });
  }
  if (existsSync(path)) return fail("path-exists", `O caminho do worktree já existe: ${path}`, { path });

  const listing = listActiveTaskWorktrees(repoRoot);
  if (!listing.ok) return listing;
  const ofGoal = listing.worktrees.filter((entry) => entry.goalId === goalId).length;
  if (ofGoal >= MAX_PARALLEL_TASK_WORKTREES) return fail("worker-limit", MESSAGES.workerLimit);

  // Made from the root without following a link, so that a link the project
  // carries there never takes a checkout outside it.
  try {
    makeFolderBeneath(repoRoot, TASK_WORKTREE_DIRECTORY);
  } catch (error) {
    const code = /** @type {NodeJS.ErrnoException} */ (error).code;
    if (code === "ELOOP" || code === "ENOTDIR") return fail("managed-not-a-folder", MESSAGES.managedNotAFolder);
    throw error;
  }
  const excludeAdded = ensureWorktreeDirectoryExcluded(repoRoot);
  const add = runGit(repoRoot, ["worktree", "add", "-b", branch, path, baseCommit], LONG_GIT_TIMEOUT_MS);
  if (!add.ok) return processFailure(add, "worktree-add-failed", MESSAGES.worktreeAddFailed);
  return { ok: true, repoRoot, branch, path, baseCommit, excludeAdded };
}

// ---------------------------------------------------------------- merge

/**
 * No-fast-forward merge of one task branch into the branch checked out in
 * `folder` (the main worktree or a task worktree). A conflict is aborted.
 * @param {unknown} folder @param {unknown} branch @param {unknown} targetBranch
 * @returns {Merged | Failure}
 */
export function mergeTaskWorktree(folder, branch, targetBranch) {
  if (!parseTaskBranch(branch)) return fail("invalid-branch", MESSAGES.mergeInvalidBranch);
  if (!isSafeRefText(targetBranch)) return fail("invalid-target", MESSAGES.invalidTarget);
  const taskBranch = /** @type {string} */ (branch);
  const probe = inspectWorktreeSupport(folder);
  if (!probe.ok) return probe;
  const { repoRoot } = probe;
  const format = runGit(repoRoot, ["check-ref-format", "--branch", targetBranch]);
  if (!format.ok) {
    return processFailure(format, "invalid-target", `Branch alvo recusado pelo git: ${targetBranch}`);
  }
  if (probe.headBranch !== targetBranch) {
    const current = probe.headBranch ?? "HEAD destacado";
    return fail(
      "target-not-checked-out",
      `O branch alvo ${targetBranch} não está ativo nesta pasta (atual: ${current}). O Studio não troca de branch no worktree do usuário.`,
    );
  }
  if (probe.dirty) return fail("dirty-worktree", MESSAGES.mergeDirty);
  if (!runGit(repoRoot, ["rev-parse", "--verify", "--quiet", `refs/heads/${taskBranch}`]).ok) {
    return fail("branch-not-found", `O branch de tarefa ${taskBranch} não existe.`);
  }

  const preMergeHead = probe.headCommit;
  const merge = runGit(
    repoRoot,
    ["merge", "--no-ff", "--no-edit", "-m", `vund-studio: integrar ${taskBranch}`, branchRef(taskBranch)],
    LONG_GIT_TIMEOUT_MS,
  );
  if (merge.ok) {
    const mergeCommit = firstLine(runGit(repoRoot, ["rev-parse", "HEAD"]).stdout).toLowerCase();
    return {
      ok: true,
      repoRoot,
      branch: taskBranch,
      targetBranch,
      preMergeHead,
      mergeCommit,
      alreadyUpToDate: mergeCommit === preMergeHead,
      output: merge.output,
    };
  }
  // A merge stopped by a process error (time limit included) is not aborted.
  if (merge.error) return processFailure(merge, "merge-failed", MESSAGES.mergeFailed);
  return refusedMerge(repoRoot, merge, preMergeHead);
}

/** @param {string} repoRoot @param {GitRun} merge @param {string} preMergeHead */
function refusedMerge(repoRoot, merge, preMergeHead) {
  const unmerged = runGit(repoRoot, ["diff", "--name-only", "-z", "--diff-filter=U"]);
  const conflictedFiles = unmerged.ok ? unmerged.stdout.split("\0").filter((name) => name !== "") : [];
  const inProgress = mergeInProgress(repoRoot);
  const conflict = conflictedFiles.length > 0 || /\bCONFLICT\b/.test(merge.output);
  let aborted = false;
  let abortOutput = "";
  if (inProgress || conflict) {
    const abort = runGit(repoRoot, ["merge", "--abort"]);
    abortOutput = abort.output;
    const head = firstLine(runGit(repoRoot, ["rev-parse", "HEAD"]).stdout).toLowerCase();
    aborted = abort.ok && head === preMergeHead && !mergeInProgress(repoRoot);
  }
  if (conflict) {
    return fail("conflict", aborted ? MESSAGES.conflictAborted : MESSAGES.conflictNotRestored, {
      output: merge.output,
      conflictedFiles,
      aborted,
      preMergeHead,
      ...(abortOutput !== "" ? { abortOutput } : {}),
    });
  }
  return fail("merge-failed", MESSAGES.mergeFailedNoConflict, { output: merge.output, aborted, preMergeHead });
}

/** @param {string} repoRoot */
function mergeInProgress(repoRoot) {
  return runGit(repoRoot, ["rev-parse", "--verify", "--quiet", "MERGE_HEAD"]).ok;
}

// ---------------------------------------------------------------- promotion

/**
 * Makes the checked-out target branch equal the exact reviewed commit by a
 * fast-forward, behind guards: same target head as reviewed, candidate branch
 * unmoved, candidate non-empty and descending from the base.
 * @param {unknown} folder @param {unknown} branch @param {unknown} targetBranch
 * @param {unknown} expectedTargetCommit @param {unknown} candidateCommit
 * @returns {Promoted | Failure}
 */
export function promoteApprovedTaskWorktree(folder, branch, targetBranch, expectedTargetCommit, candidateCommit) {
  if (!parseTaskBranch(branch)) return fail("invalid-branch", MESSAGES.promotionInvalidBranch);
  if (!isSafeRefText(targetBranch)) return fail("invalid-target", MESSAGES.invalidTarget);
  if (!isCommitId(expectedTargetCommit) || !isCommitId(candidateCommit)) {
    return fail("invalid-candidate", MESSAGES.invalidCandidate);
  }
  const taskBranch = /** @type {string} */ (branch);
  const expected = expectedTargetCommit.toLowerCase();
  const candidate = candidateCommit.toLowerCase();
  const probe = inspectWorktreeSupport(folder);
  if (!probe.ok) return probe;
  const { repoRoot } = probe;
  const format = runGit(repoRoot, ["check-ref-format", "--branch", targetBranch]);
  if (!format.ok) return processFailure(format, "invalid-target", MESSAGES.promotionTargetRefused);
  if (probe.headBranch !== targetBranch) {
    return fail("target-not-checked-out", `O branch alvo ${targetBranch} não está ativo nesta pasta.`);
  }
  if (probe.dirty) return fail("dirty-worktree", MESSAGES.promotionDirty);
  if (probe.headCommit !== expected) {
    return fail("target-moved", MESSAGES.promotionTargetMoved, {
      expectedTargetCommit: expected,
      actualTargetCommit: probe.headCommit,
    });
  }
  if (resolveCommit(repoRoot, `refs/heads/${taskBranch}`) !== candidate) {
    return fail("candidate-moved", MESSAGES.candidateMoved);
  }
  if (candidate === expected) return fail("candidate-empty", MESSAGES.candidateEmpty);
  if (!isAncestor(repoRoot, expected, candidate)) {
    return fail("candidate-base-mismatch", MESSAGES.promotionBaseMismatch);
  }
  const forward = runGit(repoRoot, ["merge", "--ff-only", branchRef(taskBranch)], LONG_GIT_TIMEOUT_MS);
  if (!forward.ok) return processFailure(forward, "promotion-failed", MESSAGES.promotionFailed);
  const head = runGit(repoRoot, ["rev-parse", "HEAD"]);
  const actualHead = firstLine(head.stdout).toLowerCase();
  if (!head.ok || actualHead !== candidate) {
    return fail("promotion-sha-mismatch", MESSAGES.promotionShaMismatch, { candidateCommit: candidate, actualHead });
  }
  return {
    ok: true,
    repoRoot,
    branch: taskBranch,
    targetBranch,
    prePromotionHead: expected,
    candidateCommit: candidate,
    promotedCommit: candidate,
    output: forward.output,
  };
}

// ---------------------------------------------------------------- retry

/**
 * Prepares a correction batch that continues the exact candidate reviewed
 * before: every check runs before any worktree is removed, and the branches
 * stay as recovery points.
 * @param {unknown} folder
 * @param {{ goalId?: unknown, targetBranch?: unknown, expectedTargetCommit?: unknown,
 *   candidateCommit?: unknown, recoveryBranches?: unknown }} [options]
 * @returns {RetryPrepared | Failure}
 */
export function prepareBuilderRetryWorktrees(folder, options = {}) {
  const { goalId, targetBranch, expectedTargetCommit, candidateCommit, recoveryBranches } = options;
  if (
    !isValidWorktreeId(goalId) ||
    !isCommitId(expectedTargetCommit) ||
    !isCommitId(candidateCommit) ||
    !Array.isArray(recoveryBranches) ||
    recoveryBranches.length === 0
  ) {
    return fail("invalid-recovery", MESSAGES.recoveryIncomplete);
  }
  const expected = expectedTargetCommit.toLowerCase();
  const candidate = candidateCommit.toLowerCase();
  const probe = inspectWorktreeSupport(folder);
  if (!probe.ok) return probe;
  const { repoRoot } = probe;
  if (probe.headBranch === null || probe.headBranch !== targetBranch) {
    return fail("target-not-checked-out", MESSAGES.retryNotCheckedOut);
  }
  if (probe.dirty) return fail("dirty-worktree", MESSAGES.retryDirty);
  if (probe.headCommit !== expected) {
    return fail("target-moved", MESSAGES.retryTargetMoved, {
      expectedTargetCommit: expected,
      actualTargetCommit: probe.headCommit,
    });
  }
  if (!isAncestor(repoRoot, expected, candidate)) {
    return fail("candidate-base-mismatch", MESSAGES.retryBaseMismatch);
  }
  const unique = new Set(recoveryBranches);
  const ofGoal = recoveryBranches.every((branch) => parseTaskBranch(branch)?.goalId === goalId);
  if (unique.size !== recoveryBranches.length || !ofGoal) return fail("invalid-recovery", MESSAGES.recoveryForeign);

  const listing = listActiveTaskWorktrees(repoRoot);
  if (!listing.ok) return listing;
  const worktrees = listing.worktrees.filter((entry) => entry.goalId === goalId);
  const listed = new Set(worktrees.map((entry) => entry.branch));
  if (worktrees.length !== recoveryBranches.length || !recoveryBranches.every((branch) => listed.has(branch))) {
    return fail("recovery-mismatch", MESSAGES.recoveryMismatch);
  }

  const lastBranch = /** @type {string} */ (recoveryBranches[recoveryBranches.length - 1]);
  const checked = checkRecoveryWorktrees(repoRoot, worktrees, candidate, lastBranch);
  if (!checked.ok) return checked;

  /** @type {string[]} */
  const removed = [];
  for (const [index, entry] of worktrees.entries()) {
    const removal = removeTaskWorktree(repoRoot, entry.path);
    if (!removal.ok) {
      return fail("recovery-cleanup-failed", removal.message || removal.reason, {
        removed,
        remaining: worktrees.slice(index).map((rest) => rest.branch),
      });
    }
    removed.push(entry.branch);
  }
  return { ok: true, repoRoot, baseCommit: candidate, removed };
}

/**
 * @param {string} repoRoot @param {TaskWorktreeEntry[]} worktrees
 * @param {string} candidate @param {string} lastBranch
 * @returns {{ ok: true } | Failure}
 */
function checkRecoveryWorktrees(repoRoot, worktrees, candidate, lastBranch) {
  let lastPointsAtCandidate = false;
  for (const entry of worktrees) {
    const { branch } = entry;
    const headRun = runGit(entry.path, ["rev-parse", "--verify", "HEAD^{commit}"]);
    const head = headRun.ok ? firstLine(headRun.stdout).toLowerCase() : "";
    const branchCommit = resolveCommit(repoRoot, `refs/heads/${branch}`);
    const status = runGit(entry.path, ["status", "--porcelain", "--ignored", "--untracked-files=all"]);
    if (head === "" || head !== branchCommit) {
      return fail("recovery-head-mismatch", `O worktree ${branch} não está no commit da própria branch.`, { branch });
    }
    if (!status.ok || status.stdout.trim() !== "") {
      return fail(
        "recovery-dirty",
        `O worktree ${branch} contém arquivos locais ou ignorados; preservei todos para recuperação.`,
        { branch },
      );
    }
    const listedHead = entry.head ?? head;
    if (!isAncestor(repoRoot, listedHead, candidate)) {
      return fail("recovery-not-candidate-ancestor", `A branch ${branch} não faz parte do candidato revisado.`, {
        branch,
      });
    }
    if (branch === lastBranch) lastPointsAtCandidate = branchCommit === candidate;
  }
  if (!lastPointsAtCandidate) return fail("candidate-branch-mismatch", MESSAGES.candidateBranchMismatch);
  return { ok: true };
}

// ---------------------------------------------------------------- listing

/**
 * @param {unknown} folder
 * @returns {{ ok: true, worktrees: TaskWorktreeEntry[] } | Failure}
 */
export function listActiveTaskWorktrees(folder) {
  if (!isExistingPath(folder)) return fail("cwd-not-found", MESSAGES.cwdNotFound);
  const run = runGit(folder, ["worktree", "list", "--porcelain"]);
  if (run.error) return processFailure(run, "not-a-git-repo", MESSAGES.listFailed);
  if (run.status !== 0) return fail("not-a-git-repo", MESSAGES.notARepo, { output: run.output });
  return { ok: true, worktrees: parseTaskWorktreeList(run.stdout) };
}

/**
 * Task worktrees in the text of `git worktree list --porcelain`; detached
 * worktrees and branches of other names are left out.
 * @param {unknown} text
 * @returns {TaskWorktreeEntry[]}
 */
export function parseTaskWorktreeList(text) {
  if (typeof text !== "string") return [];
  /** @type {TaskWorktreeEntry[]} */
  const entries = [];
  // Lines end with a line feed alone: a carriage return is part of a path.
  for (const block of text.split("\n\n")) {
    /** @type {Map<string, string | true>} */
    const fields = new Map();
    for (const line of block.split("\n")) {
      if (line === "") continue;
      const blank = line.indexOf(" ");
      if (blank === -1) fields.set(line, true);
      else fields.set(line.slice(0, blank), line.slice(blank + 1));
    }
    const worktree = fields.get("worktree");
    const rawBranch = fields.get("branch");
    if (typeof worktree !== "string" || worktree === "" || typeof rawBranch !== "string" || rawBranch === "") {
      continue;
    }
    const branch = rawBranch.startsWith("refs/heads/") ? rawBranch.slice("refs/heads/".length) : rawBranch;
    if (!branch.startsWith(TASK_BRANCH_PREFIX)) continue;
    const ids = parseTaskBranch(branch);
    const head = fields.get("HEAD");
    entries.push({
      path: resolve(worktree),
      head: typeof head === "string" && head !== "" ? head : null,
      branch,
      goalId: ids?.goalId ?? null,
      taskId: ids?.taskId ?? null,
      locked: fields.has("locked"),
      prunable: fields.has("prunable"),
    });
  }
  return entries;
}

// ---------------------------------------------------------------- removal

/**
 * Forced removal, which discards uncommitted changes, so it accepts only a
 * folder directly inside the managed folder that git lists as a task worktree.
 * @param {unknown} folder
 * @param {unknown} worktreePath absolute, or relative to the repository root
 * @param {{ deleteBranch?: unknown }} [options] false (default), "if-merged" or "force"
 * @returns {Removed | Failure}
 */
export function removeTaskWorktree(folder, worktreePath, options = {}) {
  const deleteBranch = options?.deleteBranch ?? false;
  if (typeof worktreePath !== "string" || worktreePath.trim() === "") return fail("invalid-path", MESSAGES.invalidPath);
  if (deleteBranch !== false && deleteBranch !== "if-merged" && deleteBranch !== "force") {
    return fail("invalid-option", MESSAGES.invalidOption);
  }
  const top = isExistingPath(folder) ? runGit(folder, ["rev-parse", "--show-toplevel"]) : null;
  const topText = top?.ok ? pathLine(top.stdout) : "";
  if (topText === "") return fail("not-a-git-repo", MESSAGES.notARepo);
  const repoRoot = canonicalPath(topText);

  const managed = canonicalPath(join(repoRoot, TASK_WORKTREE_DIRECTORY));
  const target = isAbsolute(worktreePath) ? canonicalPath(worktreePath) : canonicalPath(resolve(repoRoot, worktreePath));
  const inside = relative(managed, target);
  if (
    !samePath(dirname(target), managed) ||
    inside === "" ||
    inside.startsWith("..") ||
    isAbsolute(inside) ||
    inside.includes(sep) ||
    inside.includes("/")
  ) {
    return fail("outside-managed-directory", MESSAGES.outsideManaged);
  }

  const listing = listActiveTaskWorktrees(repoRoot);
  if (!listing.ok) return listing;
  const entry = listing.worktrees.find((candidate) => samePath(candidate.path, target));
  if (!entry) return fail("not-a-task-worktree", MESSAGES.notATaskWorktree);

  const removal = runGit(repoRoot, ["worktree", "remove", "--force", entry.path], LONG_GIT_TIMEOUT_MS);
  if (!removal.ok) return processFailure(removal, "worktree-remove-failed", MESSAGES.worktreeRemoveFailed);

  /** @type {Removed} */
  const result = { ok: true, repoRoot, path: entry.path, branch: entry.branch, branchDeleted: false };
  if (deleteBranch !== false) {
    const flag = deleteBranch === "force" ? "-D" : "-d";
    const deletion = runGit(repoRoot, ["branch", flag, entry.branch]);
    result.branchDeleted = deletion.ok;
    if (!deletion.ok) result.branchOutput = deletion.output;
  }
  return result;
}
