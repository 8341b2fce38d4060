// node --test suite of whole Builder batches: real repositories, the fake
// print-mode agent as every worker.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";

import { branches, git, head, makeRepo, scratch } from "../../../tests/fixtures/builder/repo.mjs";
import { createTaskWorktree, listActiveTaskWorktrees } from "./goalWorktree.mjs";
import { runParallelIntegration } from "./parallelIntegrator.mjs";

const FAKE_AGENT = fileURLToPath(new URL("../../../tests/fixtures/builder/fake-agent.mjs", import.meta.url));

const writer = (id, dependsOn = [], extra = {}) => ({ id, objective: `Faça ${id}.`, role: "implementation", dependsOn, ...extra });
const reviewer = (id, dependsOn, role = "review") => ({ id, objective: `Revise ${id}.`, role, outputMode: "analysis", dependsOn });
const commits = (file, content = `${file}\n`) => ({ writes: { [file]: content }, commit: true, reply: `escrevi ${file}` });
const PASS = "RESULTADO_BUILDER: PASS\nEVIDÊNCIA: SHA256={candidate}\nEVIDÊNCIA: src/app.js:1 — declaração conferida";

/** Dependency layers of at most two tasks, in plan order. */
function defaultWaves(tasks) {
  const done = new Set();
  const waves = [];
  let rest = [...tasks];
  while (rest.length > 0) {
    const wave = rest.filter((task) => (task.dependsOn ?? []).every((id) => done.has(id))).slice(0, 2);
    assert.ok(wave.length > 0, "the test plan has a cycle");
    waves.push(wave.map((task) => task.id));
    rest = rest.filter((task) => !wave.includes(task));
    for (const task of wave) done.add(task.id);
  }
  return waves;
}

function project(files) {
  const repo = makeRepo(files);
  const dir = scratch("batch-");
  return { ...repo, root: realpathSync(repo.root), log: join(dir, "agent.jsonl"), script: join(dir, "script.json") };
}

async function runBatch(ctx, tasks, behaviours, options = {}) {
  const { builder = false, waves, resume = null, validators = [], signal, onEvent, goalId = "g1", more = {} } = options;
  writeFileSync(ctx.script, JSON.stringify({ tasks: behaviours }));
  const events = [];
  const plan = {
    mode: "parallel-worktrees",
    goalId,
    targetBranch: "main",
    waves: waves ?? defaultWaves(tasks),
    workers: tasks.map((task, index) => ({ taskId: task.id, index, task })),
    builderResume: resume,
    integration: { strategy: "merge-no-ff", onConflict: "block-goal", builderReviewGate: builder },
  };
  const result = await runParallelIntegration(plan, {
    binary: FAKE_AGENT,
    repoRoot: ctx.root,
    env: { ...process.env, FAKE_AGENT_SCRIPT: ctx.script, FAKE_AGENT_LOG: ctx.log, FAKE_AGENT_PROJECT: ctx.root },
    validators,
    signal,
    workerRoutes: { a: { model: "prov/model-a", tier: "standard", thinking: "auto", classifierSource: "manual", routerCostUsd: null, routeReason: "r" } },
    onProgress: (event) => {
      events.push(event);
      onEvent?.(event);
      throw new Error("a receiver's error changes nothing");
    },
    ...more,
  });
  return { result, events };
}

const agentLog = (ctx) => readFileSync(ctx.log, "utf8").trim().split("\n").map((line) => JSON.parse(line));
const taskBranches = (root) => branches(root).filter((name) => name.startsWith("vund-studio/"));
const worktreeIds = (root) => listActiveTaskWorktrees(root).worktrees.map((entry) => entry.taskId).sort();

// Three batches at a time: each runs several agents and many git commands,
// and on a small machine running other suites beside it more at once starve
// the batches' own git deadlines.
describe("team mode", { concurrency: 3 }, () => {
  test("a diamond gives one merge that brings A, B, C and D once each", async () => {
    const ctx = project();
    const tasks = [writer("a"), writer("b", ["a"]), writer("c", ["a"]), writer("d", ["b", "c"])];
    const behaviours = Object.fromEntries(tasks.map((task) => [task.id, commits(`${task.id}.txt`)]));
    const { result, events } = await runBatch(ctx, tasks, behaviours);
    assert.equal(result.ok, true, JSON.stringify(result, null, 2));
    assert.equal(result.stage, "done");
    const mergeCommit = head(ctx.root);
    assert.deepEqual(result.merged, ["a", "b", "c", "d"].map((taskId) => ({ taskId, mergeCommit })));
    assert.deepEqual([result.conflicted, result.failed, result.noop, result.skipped], [[], [], [], undefined]);
    assert.equal(events.filter((event) => event.stage === "integration-start").length, 1);
    assert.equal(git(ctx.root, "rev-parse", "HEAD^1"), ctx.head);
    for (const file of ["a.txt", "b.txt", "c.txt", "d.txt"]) assert.ok(existsSync(join(ctx.root, file)), file);
    assert.deepEqual(taskBranches(ctx.root), []);
    assert.deepEqual(worktreeIds(ctx.root), []);

    const [first] = result.workers;
    assert.equal(first.taskId, "a");
    assert.equal(first.model, "prov/model-a");
    assert.equal(first.routeReason, "r");
    assert.equal(first.succeeded, true);
    assert.equal(first.assistantReply, "escrevi a.txt");
    assert.ok(first.path.endsWith(".vund-studio/worktrees/g1-a"));
    assert.deepEqual(first.skillsLoaded, []);
    const stages = events.map((event) => event.stage);
    assert.deepEqual(stages.slice(0, 4), ["team-start", "wave-start", "worktree-ready", "agent-start"]);
    assert.deepEqual(stages.slice(-4), ["agent-finished", "integration-start", "integration-finished", "batch-finished"]);
    const ready = events.find((event) => event.stage === "worktree-ready");
    assert.deepEqual(Object.keys(ready), ["at", "goalId", "stage", "status", "taskId", "role", "model", "message"]);
    assert.equal(ready.message, "Worktree isolada pronta para implementation");
    assert.equal(events.at(-1).message, "Rodada finalizada e resultado registrado");
    assert.ok(agentLog(ctx).every((entry) => entry.argv[0] === "-p" && entry.argv.includes("--no-skills")));
  });

  test("a conflict on a chain's leaf keeps the chain and still merges an independent task", async () => {
    const ctx = project({ "shared.txt": "base\n" });
    const tasks = [writer("a"), writer("x"), writer("b", ["a"]), writer("c", ["b"])];
    const behaviours = {
      a: commits("a.txt"),
      x: commits("x.txt"),
      b: commits("b.txt"),
      c: { ...commits("shared.txt", "from c\n"), projectWrites: { "shared.txt": "from the user\n" } },
    };
    const { result } = await runBatch(ctx, tasks, behaviours);
    assert.equal(result.ok, false);
    assert.deepEqual(result.merged.map((entry) => entry.taskId), ["x"]);
    assert.equal(result.conflicted.length, 1);
    assert.equal(result.conflicted[0].taskId, "c");
    assert.equal(result.conflicted[0].reason, "conflict");
    assert.equal(result.conflicted[0].branch, "vund-studio/goal-g1/task-c");
    assert.deepEqual(result.noop, []);
    assert.deepEqual(worktreeIds(ctx.root), ["a", "b", "c"]);
    assert.deepEqual(taskBranches(ctx.root), ["a", "b", "c"].map((id) => `vund-studio/goal-g1/task-${id}`));
    assert.equal(readFileSync(join(ctx.root, "shared.txt"), "utf8"), "from the user\n");
    assert.ok(existsSync(join(ctx.root, "x.txt")));
  });

  test("a failed worker skips its dependants; a writer that commits nothing is a no-change task", async () => {
    const ctx = project();
    const tasks = [{ ...writer("f"), role: undefined }, writer("s", ["f"]), writer("n")];
    const behaviours = { f: { exitCode: 1 }, s: commits("s.txt"), n: { reply: "nada a fazer" } };
    const permissions = { extensionPath: "/host/vund-studio-permissions-extension.mjs", policyFile: "/data/policy.json" };
    const { result, events } = await runBatch(ctx, tasks, behaviours, {
      waves: [["f", "n"], ["s"]],
      more: { permissions, rtkExtensionPath: "/host/rtk-vund-extension.mjs" },
    });
    const started = agentLog(ctx).find((entry) => entry.taskId === "n");
    assert.equal(started.env.TARVO_PERMISSIONS_WORKER, "1");
    assert.equal(started.env.TARVO_PERMISSIONS_ROLE, "implementation");
    assert.equal(started.env.TARVO_PERMISSIONS_FILE, "/data/policy.json");
    assert.deepEqual(started.argv.slice(-6, -2), ["--extension", permissions.extensionPath, "--extension", "/host/rtk-vund-extension.mjs"]);
    assert.equal(result.ok, false);
    assert.deepEqual(result.failed, [{ taskId: "f", exitCode: 1, timedOut: false, reason: "O processo Vund terminou com código 1." }]);
    assert.deepEqual(result.skipped, [{ taskId: "s", blockedBy: "f", reason: "Dependência f não concluiu com sucesso." }]);
    assert.deepEqual(result.noop, [{ taskId: "n", reason: "A tarefa terminou sem alterar ou commitar nenhum arquivo. Resposta do worker: nada a fazer" }]);
    assert.deepEqual(result.merged, []);
    assert.equal(events.find((event) => event.stage === "worktree-ready").message, "Worktree isolada pronta para agente");
    assert.equal(events.find((event) => event.stage === "agent-finished" && event.taskId === "f").message, "Agente: falhou");
    assert.equal(events.at(-1).status, "attention");
    assert.equal(events.some((event) => event.taskId === "s"), false);
    assert.deepEqual(taskBranches(ctx.root), []);
    assert.equal(head(ctx.root), ctx.head);
  });

  test("a tag a worker names like its own branch neither hides nor replaces the branch's work", async () => {
    const ctx = project();
    const tasks = [writer("a"), writer("b")];
    const behaviours = {
      a: { ...commits("a.txt"), git: [["tag", "{branch}", "{start}"]] },
      b: commits("b.txt"),
    };
    const { result } = await runBatch(ctx, tasks, behaviours, { waves: [["a", "b"]] });
    assert.deepEqual(result.merged.map((entry) => entry.taskId), ["a", "b"], JSON.stringify(result, null, 2));
    assert.deepEqual(result.noop, []);
    assert.ok(existsSync(join(ctx.root, "a.txt")));
  });

  test("worktrees retained by an earlier batch count against six: form C removes what it made", async () => {
    const ctx = project();
    for (const id of ["o1", "o2", "o3", "o4", "o5"]) assert.equal(createTaskWorktree(ctx.root, "g1", id).ok, true);
    const { result } = await runBatch(ctx, [writer("t1"), writer("t2")], {}, { waves: [["t1", "t2"]] });
    assert.deepEqual(result, {
      ok: false,
      stage: "create",
      reason: "worker-limit",
      message: "Este objetivo já tem 6 worktrees de tarefa ativos.",
      workers: [],
    });
    assert.deepEqual(worktreeIds(ctx.root), ["o1", "o2", "o3", "o4", "o5"]);
    assert.equal(taskBranches(ctx.root).includes("vund-studio/goal-g1/task-t1"), false);
  });

  test("cancelling during the second group kills it and leaves no task branch or worktree", async () => {
    const ctx = project();
    const tasks = ["a", "b", "c", "d"].map((id) => writer(id));
    const behaviours = { a: commits("a.txt"), b: commits("b.txt"), c: { sleepMs: 60_000 }, d: { sleepMs: 60_000 } };
    const controller = new AbortController();
    const onEvent = (event) => {
      if (event.stage === "agent-start" && event.taskId === "d") setTimeout(() => controller.abort(), 400);
    };
    const started = Date.now();
    const { result, events } = await runBatch(ctx, tasks, behaviours, { waves: [], signal: controller.signal, onEvent });
    // Well under the sleepers' minute: they were killed, not waited for (the
    // whole suite runs at once, so a small machine needs the room).
    assert.ok(Date.now() - started < 50_000);
    assert.equal(result.stage, "aborted");
    assert.equal(result.cancelled, true);
    assert.deepEqual(result.workers.map((entry) => [entry.taskId, entry.succeeded, entry.cancelled]), [
      ["a", true, false],
      ["b", true, false],
      ["c", false, true],
      ["d", false, true],
    ]);
    assert.ok(result.workers.every((entry) => entry.path === undefined));
    assert.deepEqual([result.merged, result.conflicted, result.failed, result.noop], [[], [], [], []]);
    assert.deepEqual(taskBranches(ctx.root), []);
    assert.deepEqual(worktreeIds(ctx.root), []);
    assert.equal(head(ctx.root), ctx.head);
    assert.equal(events.filter((event) => event.stage === "wave-start").length, 1);
    assert.equal(events.find((event) => event.stage === "agent-finished" && event.taskId === "c").status, "cancelled");
  });

  test("a signal raised before the start answers at once without events", async () => {
    const ctx = project();
    const controller = new AbortController();
    controller.abort();
    const { result, events } = await runBatch(ctx, [writer("a")], {}, { signal: controller.signal });
    assert.deepEqual(result, { ok: false, stage: "aborted", cancelled: true, workers: [], merged: [], conflicted: [], failed: [], noop: [] });
    assert.deepEqual(events, []);
    await assert.rejects(runParallelIntegration({ mode: "x" }, {}), { message: "runParallelIntegration exige um plano mode='parallel-worktrees'." });
    await assert.rejects(runParallelIntegration({ mode: "parallel-worktrees" }, {}), { message: "binário Vund não informado." });
    await assert.rejects(runParallelIntegration({ mode: "parallel-worktrees" }, { binary: "v" }), { message: "repoRoot não informado." });
  });
});

describe("Builder mode", { concurrency: 3 }, () => {
  const builderTasks = () => [writer("w"), reviewer("r1", ["w"]), reviewer("r2", ["w"], "testing")];
  const writesApp = { writes: { "src/app.js": "const app = 1;\n" }, commit: true, reply: "pronto" };

  test("a writer and two reviewers citing the candidate fast-forward the branch to it", async () => {
    const ctx = project();
    const { result, events } = await runBatch(ctx, builderTasks(), { w: writesApp, r1: { reply: PASS }, r2: { reply: PASS } }, { builder: true });
    assert.equal(result.ok, true, JSON.stringify(result, null, 2));
    assert.equal(result.builderGate, "review-passed");
    const candidate = head(ctx.root);
    assert.equal(result.candidateCommit, candidate);
    assert.equal(result.promotedCommit, candidate);
    assert.equal(result.targetBaseCommit, ctx.head);
    assert.equal(git(ctx.root, "rev-parse", "HEAD^"), ctx.head);
    assert.throws(() => git(ctx.root, "rev-parse", "--verify", "--quiet", "HEAD^2"));
    assert.deepEqual(result.merged, [{ taskId: "w", mergeCommit: candidate }]);
    assert.deepEqual(result.gateReviewers.map((receipt) => [receipt.taskId, receipt.verdict, receipt.valid]), [
      ["r1", "PASS", true],
      ["r2", "PASS", true],
    ]);
    assert.deepEqual(taskBranches(ctx.root), []);
    assert.deepEqual(worktreeIds(ctx.root), []);
    const reviewerStart = agentLog(ctx).find((entry) => entry.taskId === "r1");
    assert.equal(reviewerStart.head, candidate);
    assert.ok(reviewerStart.argv.includes("--tools"));
    assert.ok(reviewerStart.argv.at(-1).includes(`SHA candidato desta rodada (confira este commit exato): ${candidate}.`));
    assert.equal(agentLog(ctx).find((entry) => entry.taskId === "w").argv.at(-1).includes("SHA candidato"), false);
    const stages = events.map((event) => event.stage);
    assert.deepEqual(stages.slice(-4), ["review-start", "promotion-start", "review-finished", "batch-finished"]);
    assert.equal(stages[0], "builder-start");
  });

  test("a reviewer without the SHA line gives missing-review-verdict and keeps the writer", async () => {
    const ctx = project();
    const noSha = "RESULTADO_BUILDER: PASS\nEVIDÊNCIA: src/app.js:1 — ok";
    const { result, events } = await runBatch(ctx, builderTasks(), { w: writesApp, r1: { reply: PASS }, r2: { reply: noSha } }, { builder: true });
    assert.equal(result.ok, false);
    assert.equal(result.stage, "review-gate");
    assert.equal(result.builderGate, "missing-review-verdict");
    assert.equal(result.message, undefined);
    assert.equal(head(ctx.root), ctx.head);
    const candidate = result.candidateCommit;
    assert.deepEqual(result.recovery, [
      { taskId: "w", branch: "vund-studio/goal-g1/task-w", path: join(ctx.root, ".vund-studio/worktrees/g1-w"), commit: candidate, clean: true },
    ]);
    assert.deepEqual(worktreeIds(ctx.root), ["w"]);
    assert.deepEqual(taskBranches(ctx.root), ["vund-studio/goal-g1/task-w"]);
    assert.deepEqual(result.skipped, []);
    assert.equal(events.at(-1).stage, "review-finished");
    assert.equal(events.at(-1).message, "Revisão terminou com estado missing-review-verdict; alterações preservadas para ajuste");
  });

  test("a reviewer that writes a file blocks the gate with the integrity text; its worktree stays", async () => {
    const ctx = project();
    const { result } = await runBatch(
      ctx,
      builderTasks(),
      { w: writesApp, r1: { reply: PASS, writes: { "notes.md": "x" } }, r2: { reply: PASS } },
      { builder: true },
    );
    assert.equal(result.builderGate, "blocked");
    assert.equal(result.message, "A tarefa de análise r1 alterou seu worktree ou não revisou o SHA candidato exato.");
    assert.equal(result.gateReviewers[0].integrityError, result.message);
    assert.deepEqual(worktreeIds(ctx.root), ["r1", "w"]);
  });

  test("a writer that commits nothing makes the candidate invalid", async () => {
    const ctx = project();
    const { result } = await runBatch(ctx, builderTasks(), { w: { reply: "nada" }, r1: { reply: PASS }, r2: { reply: PASS } }, { builder: true });
    assert.equal(result.builderGate, "blocked");
    assert.equal(result.message, "O candidato não é um commit limpo e identificável; preservei as branches para recuperação.");
  });

  test("failing validators require changes; a correction batch continues from the candidate", async () => {
    const ctx = project();
    const first = await runBatch(ctx, builderTasks(), { w: writesApp, r1: { reply: PASS }, r2: { reply: PASS } }, {
      builder: true,
      validators: ["node --test missing.test.mjs", "   "],
    });
    const form = first.result;
    assert.equal(form.builderGate, "changes-required");
    assert.equal(form.combinedValidation.status, "failed");
    assert.equal(form.combinedValidation.candidateCommit, form.candidateCommit);
    assert.equal(form.combinedValidation.error, "Validação da branch candidata falhou; o workspace não foi alterado.");
    assert.equal(form.recovery.length, 1);
    assert.equal(head(ctx.root), ctx.head);
    const validation = first.events.filter((event) => event.stage.startsWith("validation"));
    assert.deepEqual(validation.map((event) => [event.stage, event.status, event.taskId, event.role]), [
      ["validation-start", "running", undefined, undefined],
      ["validation-finished", "failed", "w", "testing"],
    ]);

    const resume = {
      candidateCommit: form.candidateCommit,
      targetBaseCommit: form.targetBaseCommit,
      recoveryBranches: form.recovery.map((entry) => entry.branch),
    };
    const fix = { writes: { "src/fix.js": "const fix = 2;\n" }, commit: true, reply: "corrigido" };
    const second = await runBatch(ctx, [writer("w2"), reviewer("r3", ["w2"])], { w2: fix, r3: { reply: PASS } }, { builder: true, resume });
    assert.equal(second.result.ok, true, JSON.stringify(second.result, null, 2));
    const w2Start = agentLog(ctx).find((entry) => entry.taskId === "w2");
    assert.equal(w2Start.head, form.candidateCommit);
    assert.equal(head(ctx.root), second.result.promotedCommit);
    assert.equal(git(ctx.root, "rev-parse", "HEAD^"), form.candidateCommit);
    assert.ok(taskBranches(ctx.root).includes("vund-studio/goal-g1/task-w"));
    assert.deepEqual(worktreeIds(ctx.root), []);
  });

  test("a correction batch refuses a recovery worktree with an ignored file before creating anything", async () => {
    const ctx = project({ ".gitignore": "*.log\n", "README.md": "r\n" });
    const first = await runBatch(ctx, builderTasks(), { w: writesApp, r1: { reply: "RESULTADO_BUILDER: CHANGES" }, r2: { reply: PASS } }, { builder: true });
    assert.equal(first.result.builderGate, "changes-required", JSON.stringify(first.result, null, 2));
    writeFileSync(join(first.result.recovery[0].path, "debug.log"), "x");
    const resume = {
      candidateCommit: first.result.candidateCommit,
      targetBaseCommit: first.result.targetBaseCommit,
      recoveryBranches: ["vund-studio/goal-g1/task-w"],
    };
    const { result } = await runBatch(ctx, [writer("w2"), reviewer("r3", ["w2"])], {}, { builder: true, resume });
    assert.equal(result.stage, "review-gate");
    assert.equal(result.builderGate, "blocked");
    assert.match(result.message, /contém arquivos locais ou ignorados/);
    assert.deepEqual(result.recovery, [{ branch: "vund-studio/goal-g1/task-w" }]);
    assert.equal(result.candidateCommit, first.result.candidateCommit);
    assert.deepEqual(worktreeIds(ctx.root), ["w"]);
    assert.equal(readdirSync(join(ctx.root, ".vund-studio/worktrees")).length, 1);
  });

  test("an invalid task graph is refused before anything is created", async () => {
    const ctx = project();
    const { result } = await runBatch(ctx, [writer("w"), writer("v")], {}, { builder: true });
    assert.deepEqual(result, {
      ok: false, stage: "review-gate", builderGate: "blocked",
      message: "Contrato do Builder inválido: writer-and-reviewer-required.",
      workers: [], merged: [], conflicted: [], failed: [], noop: [],
    });
  });
});
