// node --test suite of the Builder host entry script: the request checks as
// a table, and the script run as the native side runs it (a child with the
// request on standard input) on real repositories with the fake agent.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";

import { git, head, makeRepo, scratch, writeFiles } from "../../../tests/fixtures/builder/repo.mjs";
import { ended } from "../../../tests/fixtures/waits.mjs";
import { keysRead, nativeCommand, nativeEvent, shapeMismatches } from "../../../tests/carried/wireShape.mjs";
import { createBatchEvents } from "./batchRecords.mjs";
import { EVENT_PREFIX, MESSAGES, earlyCancellation, failure, normalizeRoute, progressLine, validateRequest } from "./deskrunParallelHost.mjs";

const HOST = fileURLToPath(new URL("./deskrunParallelHost.mjs", import.meta.url));
const FAKE_AGENT = fileURLToPath(new URL("../../../tests/fixtures/builder/fake-agent.mjs", import.meta.url));

const task = (id, extra = {}) => ({ id, objective: `Faça ${id}.`, role: "implementation", ...extra });

/** A valid team request of two independent tasks, with `more` over it. */
function request(more = {}) {
  return {
    goalId: "g1",
    requestedAt: 1_700_000_000_123,
    cwd: "/tmp",
    binary: "vund",
    tasks: [task("a"), task("b")],
    taskIds: ["a", "b"],
    waves: [["a", "b"]],
    ...more,
  };
}

const resume = { candidateCommit: "a".repeat(40), targetBaseCommit: "b".repeat(40), recoveryBranches: ["vund-studio/goal-g1/task-a"] };
const seven = ["a", "b", "c", "d", "e", "f", "g"];

// The request, result and progress event as the native side declares them
// (--describe): the host reads no key the request does not declare, and
// writes its own results and events in the declared shapes.
describe("the host against the native declarations", () => {
  const run = nativeCommand("run_parallel_builder_batch");
  const declaredRequest = run.params[0];
  const routed = request({
    builderMode: false, validators: ["npm test"], goalContext: { objective: "x" }, routingScope: "selected",
    routingProvider: "openai", routingModelKeys: ["openai/gpt"], workerRoutes: { a: { model: "openai/gpt" } },
  });

  test("reads only declared keys of the request", () => {
    for (const value of [request(), routed, request({ builderMode: true, builderResume: resume })]) {
      assert.deepEqual(shapeMismatches("request", value, declaredRequest), []);
      const { keys } = keysRead(value, validateRequest);
      const declared = declaredRequest.fields.map((f) => f.key);
      assert.deepEqual(keys.filter((k) => !declared.includes(k)), [], `declared: ${declared.join(", ")}`);
    }
  });

  test("writes its own results in the declared shape", () => {
    const results = [failure("plan", "falhou", ["a", "b"]), failure("aborted", "parado", ["a"]), earlyCancellation()];
    for (const result of results) assert.deepEqual(shapeMismatches("result", result, run.answer), []);
  });

  test("prints progress events that, stamped, are the declared event", () => {
    const printed = [];
    const emit = createBatchEvents("g1", (event) => printed.push(progressLine(event, 1_700_000_000_123)));
    emit("wave-start", "running", { message: "Iniciando onda com 2 tarefa(s)" });
    emit("agent-start", "running", { taskId: "a", role: "implementation", model: "openai/gpt", message: "em andamento" });
    const payload = nativeEvent("tarvo://builder-progress");
    printed.forEach((line, index) => {
      const event = JSON.parse(line.trim().slice(EVENT_PREFIX.length));
      const stamped = { ...event, sequence: index + 1, eventId: `g1:1700000000123:${index + 1}` };
      assert.deepEqual(shapeMismatches("event", stamped, payload), []);
    });
  });
});

describe("validateRequest", () => {
  const refused = [
    ["a list", [], MESSAGES.notObject],
    ["a goal id with a space", request({ goalId: "g 1" }), MESSAGES.goalId],
    ["a goal id of 65 characters", request({ goalId: "g".repeat(65) }), MESSAGES.goalId],
    ["one task", request({ tasks: [task("a")], taskIds: ["a"] }), MESSAGES.taskCount],
    ["fewer ids than tasks", request({ taskIds: ["a"] }), MESSAGES.taskCount],
    ["a repeated id", request({ tasks: [task("a"), task("a")], taskIds: ["a", "a"] }), MESSAGES.taskIds],
    ["an id that begins with a hyphen", request({ tasks: [task("-a"), task("b")], taskIds: ["-a", "b"] }), MESSAGES.taskIds],
    ["tasks out of order", request({ taskIds: ["b", "a"] }), MESSAGES.tasks],
    ["a blank objective", request({ tasks: [task("a"), task("b", { objective: "  " })] }), MESSAGES.tasks],
    ["no waves", request({ waves: [] }), MESSAGES.noWaves],
    ["a wave of three", request({ tasks: [task("a"), task("b"), task("c")], taskIds: ["a", "b", "c"], waves: [["a", "b", "c"]] }), MESSAGES.waveSize],
    ["an empty wave", request({ waves: [[], ["a", "b"]] }), MESSAGES.waveSize],
    ["an unknown task in a wave", request({ waves: [["a"], ["x"]] }), MESSAGES.waveTask],
    ["a task in two waves", request({ waves: [["a"], ["a", "b"]] }), MESSAGES.waveTask],
    [
      "seven tasks: the seventh is cut, so its wave names an unknown task",
      request({ tasks: seven.map((id) => task(id)), taskIds: seven, waves: [["a", "b"], ["c", "d"], ["e", "f"], ["g"]] }),
      MESSAGES.waveTask,
    ],
    ["a task beside its dependency", request({ tasks: [task("a"), task("b", { dependsOn: ["a"] })] }), MESSAGES.waveDependencies],
    ["a task missing from the waves", request({ waves: [["a"]] }), MESSAGES.waveCoverage],
    ["no binary", request({ binary: "" }), MESSAGES.folderOrBinary],
    ["no folder", request({ cwd: 3 }), MESSAGES.folderOrBinary],
    ["a selected scope without provider", request({ routingScope: "selected", routingProvider: "  " }), MESSAGES.noProvider],
    [
      "a selected scope and another provider's model",
      request({ routingScope: "selected", routingProvider: "anthropic", workerRoutes: { b: { model: "openai/gpt-5" } } }),
      "A rota do agente b saiu do provedor anthropic escolhido no topo.",
    ],
    [
      "a model outside the loaded catalogue",
      request({ routingModelKeys: ["openai/gpt-5", "bad key"], tasks: [task("a", { model: "openai/o3" }), task("b")] }),
      "O modelo openai/o3 da rota do agente a não está no catálogo carregado do Vund.",
    ],
    // Each goes into the agent's argument list after its option, where a
    // leading hyphen would read as an option of its own.
    [
      "a route's model that begins with a hyphen",
      request({ workerRoutes: { b: { model: "-e/tmp/extension.mjs" } } }),
      "A rota do agente b tem modelo ou nível de raciocínio inválido.",
    ],
    [
      "a task's model that begins with a hyphen",
      request({ tasks: [task("a", { model: " --extension=/tmp/x.mjs" }), task("b")] }),
      "A rota do agente a tem modelo ou nível de raciocínio inválido.",
    ],
    [
      "a thinking level that begins with a hyphen",
      request({ workerRoutes: { a: { model: "openai/gpt-5", thinking: "-e/tmp/x.mjs" } } }),
      "A rota do agente a tem modelo ou nível de raciocínio inválido.",
    ],
    ["a team batch with a checkpoint", request({ builderResume: resume }), MESSAGES.teamResume],
    ["a Builder batch without reviewer", request({ builderMode: true }), "Contrato do Builder inválido: writer-and-reviewer-required."],
  ];
  for (const [name, value, message] of refused) {
    test(`refuses ${name}`, () => assert.throws(() => validateRequest(value), { message }));
  }

  test("accepts what the rules allow and normalises it", () => {
    const routed = request({ routingScope: "all", workerRoutes: { b: { model: "openai/gpt-5" } }, builderResume: null });
    const valid = validateRequest(routed);
    assert.equal(valid.routingScope, "all");
    assert.equal(valid.builderMode, false);
    assert.equal(valid.builderResume, null);
    assert.deepEqual(valid.validators, []);
    assert.equal(valid.goalContext, null);
    assert.equal(valid.workerRoutes.b.model, "openai/gpt-5");
    assert.equal(valid.workerRoutes.a.model, "");
    const withProvider = request({ routingScope: "selected", routingProvider: " openai ", workerRoutes: { a: { model: "openai/gpt-5" } } });
    assert.equal(validateRequest(withProvider).routingProvider, "openai");
    const chained = request({ tasks: [task("a"), task("b", { dependsOn: ["a"] })], waves: [["a"], ["b"]], validators: [1, 2, 3, 4, 5, 6] });
    assert.deepEqual(validateRequest(chained).validators, [1, 2, 3, 4, 5]);
    const builder = request({
      builderMode: true,
      tasks: [task("a"), task("r", { role: "review", outputMode: "analysis", dependsOn: ["a"] })],
      taskIds: ["a", "r"],
      waves: [["a"], ["r"]],
      builderResume: { ...resume, candidateCommit: "A".repeat(40) },
    });
    assert.equal(validateRequest(builder).builderResume.candidateCommit, "a".repeat(40));
  });

  test("routes fall back to the task and to defaults", () => {
    assert.deepEqual(normalizeRoute(undefined, { role: "r".repeat(50), model: " p/m ", thinking: "high" }), {
      role: "r".repeat(40),
      tier: "manual",
      classifierSource: "manual",
      routerCostUsd: null,
      model: "p/m",
      thinking: "high",
      routeReason: "modelo escolhido para esta tarefa",
    });
    const route = { tier: "complex", classifierSource: "jev", benchmarkCategory: "c".repeat(40), routerCostUsd: Infinity, model: "  " };
    assert.deepEqual(normalizeRoute(route, {}), {
      tier: "complex",
      classifierSource: "jev",
      benchmarkCategory: "c".repeat(32),
      routerCostUsd: null,
      model: "",
      thinking: "auto",
      routeReason: "modelo padrão do Vund",
    });
  });
});

describe("host results", () => {
  test("a long failure text is cut to 1,000 characters and 500 per task", () => {
    const result = failure("host-error", "x".repeat(1_200), ["a", "b", "c", "d", "e", "f", "g"]);
    assert.equal(result.message.length, 1_000);
    assert.equal(result.failed.length, 6);
    assert.ok(result.failed.every((entry) => entry.reason.length === 500));
    assert.equal(result.cancelled, undefined);
    assert.equal(failure("aborted", "parou", []).cancelled, true);
  });

  test("every progress line carries the batch's request time", () => {
    const line = progressLine({ at: 1, goalId: "g1", stage: "wave-start", status: "running", requestedAt: 9 }, 42);
    assert.ok(line.startsWith(`\n${EVENT_PREFIX}{`) && line.endsWith("}\n"));
    assert.equal(JSON.parse(line.trim().slice(EVENT_PREFIX.length)).requestedAt, 42);
  });
});

/** A folder whose `git` logs every start and then runs the real one. */
function loggingGit() {
  const bin = scratch("bin-");
  const log = join(bin, "git.log");
  const real = spawnSync("sh", ["-c", "command -v git"], { encoding: "utf8" }).stdout.trim();
  writeFileSync(join(bin, "git"), `#!/bin/sh\necho "$*" >> '${log}'\nexec '${real}' "$@"\n`);
  chmodSync(join(bin, "git"), 0o755);
  return { bin, log, runs: () => (existsSync(log) ? readFileSync(log, "utf8").trim().split("\n").filter(Boolean) : []) };
}

/** Runs the host as the native side does; answers its printed output. */
function runHost(body, { cancel = "", cwd = process.cwd(), env = {} } = {}) {
  const run = spawnSync(process.execPath, [HOST, cancel], {
    cwd,
    input: typeof body === "string" ? body : JSON.stringify(body),
    encoding: "utf8",
    env: { ...process.env, ...env },
  });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.split("\n");
  const events = lines.filter((line) => line.startsWith(EVENT_PREFIX)).map((line) => JSON.parse(line.slice(EVENT_PREFIX.length)));
  const rest = lines.filter((line) => !line.startsWith(EVENT_PREFIX)).join("\n");
  return { result: JSON.parse(rest), events, stdout: run.stdout };
}

describe("the host run", { concurrency: true }, () => {
  test("a cancel flag present at the start gives up before any git command", () => {
    const { root } = makeRepo();
    const flag = join(scratch("flag-"), "batch.cancel");
    writeFileSync(flag, "cancel");
    const gitLog = loggingGit();
    const env = { PATH: `${gitLog.bin}:${process.env.PATH}` };
    const { result } = runHost(request({ cwd: root, binary: FAKE_AGENT }), { cancel: flag, cwd: root, env });
    assert.deepEqual(result, { ok: false, stage: "aborted", cancelled: true, workers: [], merged: [], conflicted: [], failed: [], noop: [] });
    assert.deepEqual(gitLog.runs(), []);
    const refused = runHost(request({ goalId: "" }), { cancel: flag, env });
    assert.equal(refused.result.stage, "host-error");
    assert.equal(refused.result.message, MESSAGES.goalId);
    assert.deepEqual(refused.result.failed, []);
  });

  test("a request that does not parse is a host error", () => {
    const { result } = runHost("{");
    assert.equal(result.stage, "host-error");
    assert.deepEqual(result.failed, []);
  });

  test("changed tracked files and a detached HEAD stop the batch at the plan", () => {
    const dirty = makeRepo();
    writeFiles(dirty.root, { "README.md": "changed\n" });
    const { result } = runHost(request({ cwd: dirty.root, binary: FAKE_AGENT }), { cwd: dirty.root });
    assert.equal(result.stage, "plan");
    assert.equal(result.message, MESSAGES.dirty);
    assert.deepEqual(result.failed, [
      { taskId: "a", reason: MESSAGES.dirty },
      { taskId: "b", reason: MESSAGES.dirty },
    ]);

    const detached = makeRepo();
    git(detached.root, "checkout", "-q", "--detach");
    const second = runHost(request({ cwd: detached.root, binary: FAKE_AGENT }), { cwd: detached.root });
    assert.equal(second.result.stage, "plan");
    assert.equal(second.result.message, MESSAGES.detached);

    const notARepo = scratch("plain-");
    const third = runHost(request({ cwd: notARepo, binary: FAKE_AGENT }), { cwd: notARepo });
    assert.equal(third.result.stage, "repo-check");
    assert.equal(third.result.failed.length, 2);
  });

  test("an agent whose config path outlasts its deadline is ended with everything it started", () => {
    const { root } = makeRepo();
    const folder = scratch("agent-");
    const pidFile = join(folder, "left.pid");
    const agent = join(folder, "agent");
    writeFileSync(
      agent,
      `#!/bin/sh\nif [ "$1 $2" = "config path" ]; then\n  sleep 600 &\n  echo $! > '${pidFile}'\n  wait\nfi\nexec '${FAKE_AGENT}' "$@"\n`,
    );
    chmodSync(agent, 0o755);
    runHost(request({ cwd: root, binary: agent }), { cwd: root });
    const pid = Number(readFileSync(pidFile, "utf8"));
    const running = !ended(pid);
    if (running) process.kill(pid, "SIGKILL");
    assert.equal(running, false);
  });

  test("a batch runs to its end after the reader of its output has gone", async () => {
    const { root } = makeRepo();
    const folder = scratch("agent-");
    const script = join(folder, "script.json");
    writeFileSync(script, JSON.stringify({ tasks: { a: { writes: { "a.txt": "a\n" }, commit: true, reply: "escrevi a" }, b: { writes: { "b.txt": "b\n" }, commit: true, reply: "escrevi b" } } }));
    const env = { ...process.env, FAKE_AGENT_SCRIPT: script, FAKE_AGENT_LOG: join(folder, "agent.jsonl") };
    // As when the application ends while the batch runs: its side of the pipe closes.
    const child = spawn(process.execPath, [HOST, ""], { cwd: root, env, stdio: ["pipe", "pipe", "ignore"] });
    child.stdout.destroy();
    child.stdin.end(JSON.stringify(request({ cwd: root, binary: FAKE_AGENT })));
    const code = await new Promise((resolve) => child.on("exit", (c) => resolve(c)));
    assert.equal(code, 0);
    assert.ok(existsSync(join(root, "a.txt")) && existsSync(join(root, "b.txt")));
  });

  test("the agent's command handed by the native side starts every agent in place of the binary", () => {
    const { root } = makeRepo();
    const folder = scratch("agent-");
    const ran = join(folder, "binary-ran");
    const binary = join(folder, "agent");
    writeFileSync(binary, `#!/bin/sh\ntouch '${ran}'\nexec '${FAKE_AGENT}' "$@"\n`);
    chmodSync(binary, 0o755);
    const script = join(folder, "script.json");
    const log = join(folder, "agent.jsonl");
    const writes = (/** @type {string} */ name) => ({ writes: { [`${name}.txt`]: `${name}\n` }, commit: true, reply: name });
    writeFileSync(script, JSON.stringify({ tasks: { a: writes("a"), b: writes("b") } }));
    const command = JSON.stringify([process.execPath, FAKE_AGENT]);
    const env = { FAKE_AGENT_SCRIPT: script, FAKE_AGENT_LOG: log, TARVO_AGENT_COMMAND: command };
    const { result } = runHost(request({ cwd: root, binary }), { cwd: root, env });
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(readFileSync(log, "utf8").trim().split("\n").length, 2);
    assert.equal(existsSync(ran), false);
  });

  test("a damaged agent command fails the batch before any git command", () => {
    const gitLog = loggingGit();
    for (const command of ["[]", '["", "x"]', '"node"', "[", '["node", 3]']) {
      const env = { PATH: `${gitLog.bin}:${process.env.PATH}`, TARVO_AGENT_COMMAND: command };
      const { result } = runHost(request({ binary: FAKE_AGENT }), { env });
      assert.equal(result.stage, "host-error", command);
      assert.equal(result.message, MESSAGES.agentCommand, command);
    }
    assert.deepEqual(gitLog.runs(), []);
  });

  test("a team batch runs with the integrator and stamps every event", () => {
    const { root } = makeRepo();
    const folder = scratch("agent-");
    const script = join(folder, "script.json");
    const skills = join(folder, "config");
    writeFileSync(
      script,
      JSON.stringify({
        tasks: {
          a: { writes: { "a.txt": "a\n" }, commit: true, reply: "escrevi a" },
          b: { writes: { "b.txt": "b\n" }, commit: true, reply: "escrevi b" },
        },
      }),
    );
    const env = { FAKE_AGENT_SCRIPT: script, FAKE_AGENT_LOG: join(folder, "agent.jsonl"), FAKE_AGENT_CONFIG_DIR: skills };
    const body = request({ cwd: root, binary: FAKE_AGENT, requestedAt: 77, workerRoutes: { a: { model: "prov/m" } } });
    const { result, events } = runHost(body, { cwd: root, env });
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.deepEqual(result.merged.map((entry) => entry.taskId), ["a", "b"]);
    assert.ok(existsSync(join(root, "a.txt")) && existsSync(join(root, "b.txt")));
    assert.notEqual(head(root), "");
    assert.ok(events.length > 3);
    assert.ok(events.every((event) => event.requestedAt === 77 && event.goalId === "g1"));
    assert.equal(result.workers[0].model, "prov/m");
  });
});
