// @ts-check
// The review decision of a Builder batch: each reviewer's verdict, the commit
// it says it reviewed and the file lines it cites, each line checked in the
// candidate's own worktree. Only the exact candidate, cited by every reviewer
// with evidence that holds, passes.
import { realpathSync } from "node:fs";
import { isAbsolute, relative, resolve } from "node:path";

import { readBounded } from "./boundedRead.mjs";
import { isReviewRole } from "./workerPrompt.mjs";

// Far beyond a source file a reviewer points into; a larger one, like a FIFO
// or a device, is no evidence.
const MAX_EVIDENCE_FILE_BYTES = 16 * 1024 * 1024;

export const MAX_FILE_EVIDENCE_ITEMS = 8;
const MAX_EVIDENCE_DESCRIPTION_CHARS = 240;
const COMMIT_PATTERN = /^[0-9a-fA-F]{40,64}$/;

const VERDICT = /(?:^|[^A-Za-z0-9_])RESULTADO_BUILDER[ \t]*:[ \t]*(PASS|CHANGES|BLOCKED)(?![A-Za-z0-9_])/i;
const COMMIT_EVIDENCE = /^[ \t]*EVID[ÊE]NCIA[ \t]*:[ \t]*SHA256[=: \t]+([0-9A-Fa-f]{40,64})(?![A-Za-z0-9])/iu;
const FILE_EVIDENCE = /^[ \t]*EVID[ÊE]NCIA[ \t]*:[ \t]*([^\s:]+):([0-9]+)[ \t]*(?:—|-|:)[ \t]*(\S.*)$/iu;

/**
 * @typedef {{ path: string, line: number, description: string }} FileEvidence
 * @typedef {{ taskId: string, verdict: "PASS" | "CHANGES" | "BLOCKED" | null, evidenceCommit: string | null,
 *   evidence: FileEvidence[], integrityError?: string, valid: boolean }} ReviewerReceipt
 * @typedef {"review-passed" | "changes-required" | "blocked" | "missing-review-verdict"} BuilderGate
 * @typedef {{ taskId: string, assistantReply?: unknown, succeeded?: unknown, integrityError?: unknown }} ReviewReport
 */

/** @param {unknown} text */
function lines(text) {
  return typeof text === "string" ? text.split("\n").map((line) => line.replace(/\r$/, "")) : [];
}

/** @param {unknown} reply @returns {"PASS" | "CHANGES" | "BLOCKED" | null} */
export function parseBuilderVerdict(reply) {
  if (typeof reply !== "string") return null;
  const match = VERDICT.exec(reply);
  return match ? /** @type {"PASS" | "CHANGES" | "BLOCKED"} */ (match[1].toUpperCase()) : null;
}

/** @param {unknown} reply @returns {string | null} the cited commit, lower case */
export function parseBuilderCommitEvidence(reply) {
  for (const line of lines(reply)) {
    const match = COMMIT_EVIDENCE.exec(line);
    if (match) return match[1].toLowerCase();
  }
  return null;
}

/** @param {unknown} reply @returns {FileEvidence[]} the first eight file:line items */
export function parseBuilderFileEvidence(reply) {
  /** @type {FileEvidence[]} */
  const items = [];
  for (const line of lines(reply)) {
    if (items.length >= MAX_FILE_EVIDENCE_ITEMS) break;
    const match = FILE_EVIDENCE.exec(line);
    if (!match) continue;
    items.push({
      path: match[1],
      line: Number(match[2]),
      description: match[3].trim().slice(0, MAX_EVIDENCE_DESCRIPTION_CHARS),
    });
  }
  return items;
}

/** @param {string} root @param {string} target */
function liesInside(root, target) {
  const inside = relative(root, target);
  return inside !== "" && inside.split(/[\\/]/)[0] !== ".." && !isAbsolute(inside);
}

/**
 * Whether a cited line exists in the candidate's worktree and holds text;
 * paths that climb out, or links that lead out, are refused.
 * @param {unknown} candidateFolder @param {unknown} path @param {unknown} line
 */
export function verifyBuilderEvidencePath(candidateFolder, path, line) {
  if (typeof candidateFolder !== "string" || candidateFolder === "" || typeof path !== "string" || path === "") {
    return false;
  }
  if (typeof line !== "number" || !Number.isSafeInteger(line) || line < 1) return false;
  if (isAbsolute(path) || /^[A-Za-z]:/.test(path) || path.includes("\\")) return false;
  if (path.split("/").some((part) => part === "" || part === "." || part === "..")) return false;
  try {
    const root = resolve(candidateFolder);
    const joined = resolve(root, path);
    if (!liesInside(root, joined)) return false;
    const realFile = realpathSync(joined);
    if (!liesInside(realpathSync(root), realFile)) return false;
    const text = new TextDecoder("utf-8", { fatal: true }).decode(readBounded(realFile, MAX_EVIDENCE_FILE_BYTES));
    const fileLines = text.split("\n");
    if (line > fileLines.length) return false;
    return /\S/.test(fileLines[line - 1].replace(/\r$/, ""));
  } catch {
    return false;
  }
}

/**
 * @param {unknown} tasks the plan's tasks
 * @param {unknown} reports one per task run
 * @param {unknown} candidateCommit
 * @param {unknown} candidateFolder
 * @returns {{ gate: BuilderGate, reviewers: ReviewerReceipt[] }}
 */
export function builderReviewDecision(tasks, reports, candidateCommit, candidateFolder) {
  const reviewerTasks = (Array.isArray(tasks) ? tasks : []).filter(
    (task) => task && typeof task === "object" && isReviewRole(task.role),
  );
  if (
    reviewerTasks.length === 0 ||
    typeof candidateCommit !== "string" ||
    !COMMIT_PATTERN.test(candidateCommit) ||
    typeof candidateFolder !== "string" ||
    candidateFolder === ""
  ) {
    return { gate: "missing-review-verdict", reviewers: [] };
  }
  const candidate = candidateCommit.toLowerCase();
  /** @type {Map<string, ReviewReport>} */
  const byTask = new Map();
  for (const report of Array.isArray(reports) ? reports : []) {
    if (report && typeof report.taskId === "string" && !byTask.has(report.taskId)) byTask.set(report.taskId, report);
  }

  /** @type {ReviewerReceipt[]} */
  const reviewers = reviewerTasks.map((task) => {
    const report = byTask.get(task.id);
    const reply = typeof report?.assistantReply === "string" ? report.assistantReply : "";
    const verdict = parseBuilderVerdict(reply);
    const evidenceCommit = parseBuilderCommitEvidence(reply);
    const cited = parseBuilderFileEvidence(reply);
    const evidence = cited.filter((item) => verifyBuilderEvidencePath(candidateFolder, item.path, item.line));
    const integrityError = typeof report?.integrityError === "string" && report.integrityError !== "" ? report.integrityError : undefined;
    const valid =
      report?.succeeded === true &&
      integrityError === undefined &&
      evidenceCommit === candidate &&
      cited.length > 0 &&
      evidence.length === cited.length;
    return {
      taskId: task.id,
      verdict,
      evidenceCommit,
      evidence,
      ...(integrityError !== undefined ? { integrityError } : {}),
      valid,
    };
  });

  /** @type {BuilderGate} */
  let gate = "missing-review-verdict";
  if (reviewers.some((receipt) => receipt.verdict === "BLOCKED")) gate = "blocked";
  else if (reviewers.some((receipt) => receipt.verdict === "CHANGES")) gate = "changes-required";
  else if (reviewers.every((receipt) => receipt.valid && receipt.verdict === "PASS")) gate = "review-passed";
  return { gate, reviewers };
}
