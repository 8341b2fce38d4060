// @ts-check
// A goal's Builder batches end to end: the goal extension on the agent
// stand-in asks for a batch, the request it notified goes through
// tarvo-invoke to run_parallel_builder_batch (the real host scripts on the
// real node through the `node` shim of tests/fixtures/builder, the fake
// agent as every worker, a real repository), and the answer comes back as
// `/studio-goal parallel result`, the way the window relays it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { createAgent } from "../../fixtures/zevo/harness.mjs";
import vundStudioGoalExtension from "../../../resources/node/extensions/vund-studio-goal-extension.mjs";

const INVOKE = process.env.TARVO_INVOKE;
const BUILDER_FIXTURES = fileURLToPath(new URL("../../fixtures/builder/", import.meta.url));
const AGENT = path.join(BUILDER_FIXTURES, "fake-agent.mjs");
const REQUEST = "VUND_STUDIO_PARALLEL_REQUEST:";
const GOAL_ENTRY = "com.vund-studio.goal.v1";

/** A project repository, its own environment and the fake agent's script. @param {{ after(fn: () => void): void }} t */
function world(t) {
  const root = mkdtempSync(path.join(tmpdir(), "tarvo-goal-batch-"));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const project = path.join(root, "projeto");
  for (const sub of ["home", "tmp", "data", "xdg-data", "xdg-config", "xdg-cache", "xdg-state", "projeto/src"]) {
    mkdirSync(path.join(root, sub), { recursive: true });
  }
  writeFileSync(path.join(root, "gitconfig"), "");
  const env = {
    PATH: `${BUILDER_FIXTURES}:${process.env.PATH ?? "/usr/bin:/bin"}`,
    HOME: path.join(root, "home"), TMPDIR: path.join(root, "tmp"), VUND_STUDIO_DATA_DIR: path.join(root, "data"),
    XDG_DATA_HOME: path.join(root, "xdg-data"), XDG_CONFIG_HOME: path.join(root, "xdg-config"),
    XDG_CACHE_HOME: path.join(root, "xdg-cache"), XDG_STATE_HOME: path.join(root, "xdg-state"),
    GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: path.join(root, "gitconfig"),
    GIT_AUTHOR_NAME: "Tarvo Test", GIT_AUTHOR_EMAIL: "test@example.invalid",
    GIT_COMMITTER_NAME: "Tarvo Test", GIT_COMMITTER_EMAIL: "test@example.invalid",
    FAKE_NODE_REAL: process.execPath, FAKE_AGENT_SCRIPT: path.join(root, "agent-script.json"),
    FAKE_AGENT_LOG: path.join(root, "agent.jsonl"),
  };
  const git = (/** @type {string[]} */ ...args) => execFileSync("git", args, { cwd: project, env, encoding: "utf8" }).trim();
  git("init", "-q", "-b", "main");
  writeFileSync(path.join(project, "src", "app.js"), "export const app = 0;\n");
  git("add", "-A");
  git("commit", "-q", "-m", "initial");
  return { root, project, env, git, script: (/** @type {unknown} */ value) => writeFileSync(env.FAKE_AGENT_SCRIPT, JSON.stringify(value)) };
}

/**
 * The request as the window passes it: the agent's request with the agent
 * executable; the answer of run_parallel_builder_batch.
 * @param {ReturnType<typeof world>} w @param {any} request
 */
function runBatch(w, request) {
  const out = execFileSync(/** @type {string} */ (INVOKE), ["--events", path.join(w.root, "events.jsonl"),
    "run_parallel_builder_batch", JSON.stringify({ request: { ...request, binary: AGENT } })],
  { env: w.env, cwd: w.root, encoding: "utf8", timeout: 240000, maxBuffer: 64 * 1024 * 1024 });
  return JSON.parse(out);
}

/** An agent over the project with the goal extension loaded. @param {string} project */
async function goalAgent(project) {
  const agent = createAgent({ cwd: project });
  await agent.start(vundStudioGoalExtension);
  return agent;
}

/** The requests the extension notified. @param {any} agent */
const requests = (agent) => agent.notes.filter((/** @type {any} */ n) => n.text.startsWith(REQUEST))
  .map((/** @type {any} */ n) => JSON.parse(n.text.slice(REQUEST.length)));
/** @param {any} agent */
const goalOf = (agent) => agent.entriesOf(GOAL_ENTRY).at(-1);

/** The result handed back to the goal. @param {any} agent @param {any} request @param {any} result */
function handBack(agent, request, result) {
  const result64 = Buffer.from(JSON.stringify(result), "utf8").toString("base64url");
  return agent.command("studio-goal",
    `parallel result --goalId=${request.goalId} --requestedAt=${request.requestedAt} --result64=${result64} --idem=hand-back-${request.requestedAt}`);
}

const skip = !INVOKE && "TARVO_INVOKE not set";

test("a team batch asked for by the tool is integrated and the goal continues", { skip, timeout: 300000 }, async (t) => {
  const w = world(t);
  w.script({ tasks: { t1: { writes: { "src/a.js": "export const a = 1;\n" }, commit: true, reply: "a pronto" },
    t2: { writes: { "src/b.js": "export const b = 2;\n" }, commit: true, reply: "b pronto" } } });
  const agent = await goalAgent(w.project);
  await agent.command("studio-goal", "start Escreva a e b");
  const answer = await agent.tool("vund_studio_start_parallel_tasks", { tasks: [
    { id: "a", objective: "Escreva src/a.js.", role: "backend", scope: ["src/a.js"] },
    { id: "b", objective: "Escreva src/b.js.", role: "frontend", scope: ["src/b.js"] }] });
  assert.equal(answer.isError, undefined, answer.content[0].text);
  const [request] = requests(agent);

  const result = runBatch(w, request);
  assert.equal(result.ok, true, JSON.stringify(result));
  assert.deepEqual(result.merged.map((/** @type {any} */ m) => m.taskId), ["t1", "t2"]);
  await handBack(agent, request, result);
  assert.equal(agent.messages.at(-1), "Resultado do lote paralelo: todas as tarefas (t1, t2) foram integradas com sucesso ao workspace atual. Nenhum validador independente foi configurado para este objetivo; revise o resultado combinado e continue o objetivo. Chame vund_studio_goal_progress quando apropriado.");
  assert.deepEqual([goalOf(agent).status, goalOf(agent).parallelBatch.status], ["active", "done"]);
  assert.equal(w.git("show", "HEAD:src/b.js"), "export const b = 2;");
});

test("a batch's validators search the user's own path from the project", { skip, timeout: 300000 }, async (t) => {
  const w = world(t);
  // A relative entry (node_modules/.bin) names the project's own tools, as
  // in the user's terminal: the validator the goal names is found there.
  const ran = path.join(w.root, "vitest-ran");
  mkdirSync(path.join(w.project, "node_modules", ".bin"), { recursive: true });
  writeFileSync(path.join(w.project, "node_modules", ".bin", "vitest"), `#!/bin/sh\ntouch '${ran}'\n`, { mode: 0o755 });
  w.git("add", "-A");
  w.git("commit", "-q", "-m", "a tool of the project");
  w.script({ tasks: { t1: { writes: { "src/a.js": "export const a = 1;\n" }, commit: true, reply: "a pronto" },
    t2: { writes: { "src/b.js": "export const b = 2;\n" }, commit: true, reply: "b pronto" } } });
  const agent = await goalAgent(w.project);
  await agent.command("studio-goal", `start --validators64=${Buffer.from("vitest").toString("base64")} Escreva a e b`);
  const answer = await agent.tool("vund_studio_start_parallel_tasks", { tasks: [
    { id: "a", objective: "Escreva src/a.js.", role: "backend", scope: ["src/a.js"] },
    { id: "b", objective: "Escreva src/b.js.", role: "frontend", scope: ["src/b.js"] }] });
  assert.equal(answer.isError, undefined, answer.content[0].text);
  const [request] = requests(agent);

  const result = runBatch({ ...w, env: { ...w.env, PATH: `node_modules/.bin:${w.env.PATH}` } }, request);
  assert.equal(result.ok, true, JSON.stringify(result));
  assert.equal(result.combinedValidation?.status, "passed", JSON.stringify(result.combinedValidation));
  assert.equal(existsSync(ran), true);
});

test("a Builder reviewer asking for changes leads to a second round on the preserved candidate", { skip, timeout: 300000 }, async (t) => {
  const w = world(t);
  const base = w.git("rev-parse", "HEAD");
  const verdict = (/** @type {string} */ word) => `RESULTADO_BUILDER: ${word}\nEVIDÊNCIA: SHA256={candidate}\nEVIDÊNCIA: src/app.js:1 — conferido`;
  w.script({ tasks: {
    t1: { writes: { "src/app.js": "export const app = 1;\n" }, commit: true, reply: "primeira versão" },
    t2: { reply: verdict("CHANGES") },
    t3: { writes: { "src/app.js": "export const app = 2;\n" }, commit: true, reply: "corrigido" },
    t4: { reply: verdict("PASS") } } });
  const agent = await goalAgent(w.project);
  const team = { maxRounds: 2, tasks: [{ id: "dev", objective: "Implemente o app.", role: "implementation", files: ["src"] },
    { id: "rev", objective: "Revise o app.", role: "review" }] };
  await agent.command("studio-goal", `start --builder64=${Buffer.from(JSON.stringify(team)).toString("base64")} Construa o app`);
  const [first] = requests(agent);
  assert.deepEqual([first.builderMode, first.waves], [true, [["t1"], ["t2"]]]);

  const changes = runBatch(w, first);
  assert.deepEqual([changes.ok, changes.builderGate], [false, "changes-required"], JSON.stringify(changes));
  assert.equal(w.git("rev-parse", "HEAD"), base, "nothing reaches the project's branch");
  await handBack(agent, first, changes);
  assert.equal(agent.texts().at(-1), "A revisão pediu ajustes. O Builder vai solicitar automaticamente a rodada 2/2 sobre o candidato preservado.");
  const retry = goalOf(agent);
  assert.deepEqual([retry.status, retry.builder.resume.candidateCommit, retry.builder.resume.targetBaseCommit],
    ["active", changes.candidateCommit, base]);

  // The model starts the next round with the saved roster.
  const next = await agent.tool("vund_studio_start_parallel_tasks", { tasks: [
    { id: "fix", objective: "Corrija o app conforme a revisão.", scope: ["src/app.js"] },
    { id: "check", objective: "Revise a correção.", scope: ["src/app.js"] }] });
  assert.equal(next.isError, undefined, next.content[0].text);
  const second = requests(agent)[1];
  assert.deepEqual(second.builderResume, retry.builder.resume);

  const passed = runBatch(w, second);
  assert.deepEqual([passed.ok, passed.builderGate], [true, "review-passed"], JSON.stringify(passed));
  assert.equal(w.git("rev-parse", "HEAD"), passed.promotedCommit, "the approved candidate is promoted by fast-forward");
  w.git("merge-base", "--is-ancestor", changes.candidateCommit, "HEAD");
  assert.equal(w.git("show", "HEAD:src/app.js"), "export const app = 2;");
  await handBack(agent, second, passed);
  assert.deepEqual([goalOf(agent).status, goalOf(agent).builder.lastGate], ["active", "review-passed"]);
  assert.ok(agent.messages.at(-1).endsWith("\n\nResultado da integração: as tarefas de implementação (t3) foram integradas. Nenhum validador independente foi configurado para este objetivo; revise o resultado combinado e continue o objetivo."));
});
