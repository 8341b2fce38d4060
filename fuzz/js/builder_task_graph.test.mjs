// @ts-check
// The Builder host's check of a batch's task graph, its resume checkpoint
// and its batch records, held to what the input holds. A graph is taken
// exactly when the plain rule takes it (writers chained, each reviewer
// read-only and after every writer), and a taken graph stops being taken
// when one of the edges the rule needs is cut or a reviewer may write. A
// checkpoint comes back with the input's commits (lower-cased) and branches,
// each a task branch of the goal, or is refused with one of its two texts.
// A progress event, a result entry, a failure's and a no-op's reason carry
// the record's own fields.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  createBatchEvents,
  failedEntries,
  noopEntry,
  workerEntry,
} from "../../resources/node/parallel-host/batchRecords.mjs";
import { normalizeBuilderResume, validateBuilderTaskGraph } from "../../resources/node/parallel-host/taskGraph.mjs";
import { parseTaskBranch } from "../../resources/node/parallel-host/goalWorktree.mjs";
import { safeWorkerReply } from "../../resources/node/parallel-host/workerReply.mjs";
import { fuzz } from "./fuzz.mjs";

const REVIEWERS = ["review", "testing", "seo", "accessibility", "security"];

/** @param {unknown} v @returns {Record<string, any>} */
const record = (v) => (typeof v === "object" && v !== null ? /** @type {any} */ (v) : {});
/** @param {Record<string, any>} t @returns {unknown[]} */
const deps = (t) => (Array.isArray(t.dependsOn) ? t.dependsOn : []);

/** The rule, in the order its reasons are given. @param {unknown} tasks */
function plainGraph(tasks) {
  if (!Array.isArray(tasks)) return { ok: false, reason: "invalid-tasks" };
  const writers = tasks.map(record).filter((t) => t.outputMode !== "analysis");
  const reviewers = tasks.map(record).filter((t) => REVIEWERS.includes(t.role));
  if (!writers.length || !reviewers.length) return { ok: false, reason: "writer-and-reviewer-required" };
  if (!reviewers.every((t) => t.outputMode === "analysis")) return { ok: false, reason: "reviewer-must-be-read-only" };
  if (!writers.every((t, i) => i === 0 || deps(t).includes(writers[i - 1].id))) return { ok: false, reason: "writers-must-be-chained" };
  if (!reviewers.every((r) => writers.every((w) => deps(r).includes(w.id)))) return { ok: false, reason: "reviewer-must-depend-on-all-writers" };
  return { ok: true };
}

/** @param {unknown} tasks */
function graphHolds(tasks) {
  const got = validateBuilderTaskGraph(tasks);
  assert.deepEqual(got, plainGraph(tasks));
  if (!got.ok || !Array.isArray(tasks)) return;
  // Every edge the rule needs is needed.
  const all = tasks.map((t) => structuredClone(record(t)));
  const writers = all.filter((t) => t.outputMode !== "analysis");
  all.forEach((task, i) => {
    const cut = (/** @type {unknown} */ id) => {
      const copy = all.map((t, j) => (j === i ? { ...t, dependsOn: deps(t).filter((d) => d !== id) } : t));
      return validateBuilderTaskGraph(copy).ok;
    };
    const w = writers.indexOf(task);
    if (w > 0) assert.equal(cut(writers[w - 1].id), false, "a writer not after the one before it");
    if (REVIEWERS.includes(task.role)) {
      for (const writer of writers) if (writer !== task) assert.equal(cut(writer.id), false, "a reviewer not after a writer");
      const writing = all.map((t, j) => (j === i ? { ...t, outputMode: "edit" } : t));
      assert.equal(validateBuilderTaskGraph(writing).ok, false, "a reviewer that writes");
    }
  });
}

const COMMIT = /^[0-9a-f]{40,64}$/;

/** @param {unknown} value @param {unknown} goalId */
function resumeHolds(value, goalId) {
  let got;
  try {
    got = normalizeBuilderResume(value, goalId);
  } catch (error) {
    assert.ok(error instanceof Error);
    assert.ok(
      ["Checkpoint de recuperação do Builder inválido.", "Branches de recuperação não pertencem a este objetivo."].includes(error.message),
      error.message,
    );
    return;
  }
  if (value === undefined || value === null) return assert.equal(got, null);
  const v = record(value);
  assert.ok(got);
  assert.deepEqual(got, {
    candidateCommit: String(v.candidateCommit).toLowerCase(),
    targetBaseCommit: String(v.targetBaseCommit).toLowerCase(),
    recoveryBranches: v.recoveryBranches,
  });
  assert.ok(COMMIT.test(got.candidateCommit) && COMMIT.test(got.targetBaseCommit));
  assert.ok(got.recoveryBranches.length >= 1 && got.recoveryBranches.length <= 6);
  assert.equal(new Set(got.recoveryBranches).size, got.recoveryBranches.length);
  for (const branch of got.recoveryBranches) assert.equal(parseTaskBranch(branch)?.goalId, goalId, branch);
}

/** @param {unknown} v */
const text = (v) => (typeof v === "string" && v !== "" ? v : undefined);

/** @param {unknown} v */
const texts = (v) => (typeof v === "string" ? v : "");

/** @param {Record<string, any>} r */
function recordsHold(r) {
  /** @type {any[]} */
  const events = [];
  const emit = createBatchEvents("g1", (/** @type {any} */ e) => {
    events.push(e);
    throw new Error("the receiver's trouble");
  });
  emit(String(r.stage ?? "stage"), String(r.status ?? "status"), r);
  const expected = { goalId: "g1", stage: String(r.stage ?? "stage"), status: String(r.status ?? "status") };
  for (const key of ["taskId", "role", "model"]) if (text(r[key]) !== undefined) Object.assign(expected, { [key]: r[key] });
  if (text(r.message) !== undefined) Object.assign(expected, { message: r.message.slice(0, 280) });
  assert.equal(events.length, 1);
  const { at, ...rest } = events[0];
  assert.equal(typeof at, "number");
  assert.deepEqual(rest, expected);

  const run = {
    taskId: String(r.taskId ?? "t"),
    index: 0,
    task: record(r.task),
    route: r.route === undefined ? null : record(r.route),
    branch: r.branch,
    path: r.path,
    succeeded: r.succeeded === true,
    // The host's outcome: its reply and error output are always texts.
    outcome:
      r.outcome === undefined
        ? null
        : /** @type {Record<string, any>} */ ({ ...record(r.outcome), assistantReply: texts(r.outcome?.assistantReply), stderr: texts(r.outcome?.stderr) }),
    playbooks: r.playbooks,
    graphifyAvailable: r.graphifyAvailable,
  };
  for (const form of /** @type {const} */ (["D", "E", "F"])) {
    const entry = workerEntry(/** @type {any} */ (run), form);
    const o = run.outcome;
    const want = {
      taskId: run.taskId,
      role: typeof run.task.role === "string" ? run.task.role : undefined,
      outputMode: typeof run.task.outputMode === "string" ? run.task.outputMode : undefined,
      graphifyAvailable: run.graphifyAvailable === true,
      skillsLoaded: (run.playbooks?.loaded ?? []).map((/** @type {any} */ p) => p.id),
      skillsMissing: run.playbooks?.missing ?? [],
      branch: run.branch,
      path: form === "D" ? undefined : run.path,
      succeeded: run.succeeded,
      cancelled: form === "D" ? o?.cancelled === true : undefined,
      exitCode: o?.exitCode ?? null,
      timedOut: o?.timedOut === true,
      durationMs: o?.durationMs ?? 0,
      usage: o?.usage ?? undefined,
      assistantReply: text(o?.assistantReply),
      ...(form !== "E" && run.route
        ? {
            model: run.route.model,
            tier: run.route.tier,
            thinking: run.route.thinking,
            classifierSource: run.route.classifierSource,
            classifierModelKey: text(run.route.classifierModelKey),
            routerCostUsd: run.route.routerCostUsd,
            routeReason: run.route.routeReason,
          }
        : {}),
    };
    assert.deepEqual(entry, Object.fromEntries(Object.entries(want).filter(([, v]) => v !== undefined)));
  }

  for (const form of /** @type {const} */ (["E", "F"])) {
    const [failed, ...none] = failedEntries(/** @type {any} */ ({ runOrder: [{ ...run, succeeded: false }, { ...run, succeeded: true }] }), form);
    assert.deepEqual(none, []);
    const o = run.outcome;
    const fallback =
      form === "E"
        ? "O worker não concluiu com sucesso."
        : o?.timedOut === true
          ? "O worker excedeu o tempo limite."
          : `O processo Vund terminou com código ${o?.exitCode ?? "desconhecido"}.`;
    const reply = typeof o?.assistantReply === "string" ? text(o.assistantReply.trim()) : undefined;
    const stderr = text(safeWorkerReply(o?.stderr ?? "").trim());
    assert.deepEqual(failed, { taskId: run.taskId, exitCode: o?.exitCode ?? null, timedOut: o?.timedOut === true, reason: reply ?? stderr ?? fallback });
  }

  const noop = noopEntry(/** @type {any} */ (run));
  const base = "A tarefa terminou sem alterar ou commitar nenhum arquivo.";
  const reply = text(run.outcome?.assistantReply);
  assert.deepEqual(noop, { taskId: run.taskId, reason: (reply === undefined ? base : `${base} Resposta do worker: ${reply}`).slice(0, 700) });
}

/** A seed is {"tasks", "resume", "goalId", "record"} as JSON; any other text stands for each of them. @param {string} input */
function property(input) {
  let value;
  try {
    value = JSON.parse(input);
  } catch {
    value = { tasks: input, resume: input, goalId: input, record: { taskId: input, message: input, outcome: { stderr: input } } };
  }
  const v = record(value);
  graphHolds(v.tasks);
  resumeHolds(v.resume, v.goalId);
  recordsHold(record(v.record));
}

test("builder_task_graph", () => fuzz("builder_task_graph", property, 3000));
