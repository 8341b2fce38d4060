// @ts-check
// Pipeline program runs on the `zevo` stand-in: `program start` from the
// project or user folder, the program's limits as the step goal's budgets,
// and the advance on validation and manual confirmation.
import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { fifoAt, zeroAt } from "../../../tests/fixtures/fifo.mjs";
import { goalAgent, stored, tempProject } from "../../../tests/fixtures/zevo/goals.mjs";
import { PROGRAM_ACTIVE_TEXT, PROGRAM_START_USAGE_TEXT, PROGRAM_USAGE_TEXT, VUND_OUTSIDE_TEXT } from "./goalPrograms.mjs";

/** @param {string} text */
const b64 = (text) => Buffer.from(text, "utf8").toString("base64");

/** @param {Record<string, unknown>} [extra] */
function programDoc(extra = {}) {
  return {
    schemaVersion: 1, id: "flow", name: "Fluxo", description: "",
    limits: { maxCycles: 3, maxDurationSeconds: 300, maxDelegations: 1 },
    steps: [
      { id: "build", promptTemplate: "Construa: {{objective}}", onFailure: { branchTo: "fix" } },
      { id: "review", promptTemplate: "Revise {{previousStepId}} ({{previousOutcome}})", onSuccess: { end: true } },
      { id: "fix", promptTemplate: "Corrija depois de {{previousOutcome}}", validators: ["node ok.mjs"] },
    ],
    ...extra,
  };
}

/** The manifest an import writes beside a program: without it, a folder holds no program. @param {string} folder */
function manifestIn(folder) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "manifest.json"), JSON.stringify({ compatibility: "compatible", sourcePath: "/x.json" }));
}

/** @param {string} base @param {unknown} doc */
function install(base, doc, id = "flow") {
  manifestIn(join(base, "pipelines", id));
  writeFileSync(join(base, "pipelines", id, "program.json"), typeof doc === "string" ? doc : JSON.stringify(doc, null, 2));
}

/**
 * An agent whose user folder (ZEVO_CODING_AGENT_DIR) and project may hold
 * programs; `project` and `user` are written before the extension loads.
 * @param {any} t @param {{ project?: unknown, user?: unknown }} programs
 */
async function programAgent(t, programs) {
  const dir = tempProject(t);
  const agentDir = tempProject(t, "goal-agent-");
  const before = process.env.ZEVO_CODING_AGENT_DIR;
  process.env.ZEVO_CODING_AGENT_DIR = agentDir;
  t.after(() => {
    if (before === undefined) delete process.env.ZEVO_CODING_AGENT_DIR;
    else process.env.ZEVO_CODING_AGENT_DIR = before;
  });
  if (programs.project !== undefined) install(join(dir, ".vund"), programs.project);
  if (programs.user !== undefined) install(agentDir, programs.user);
  const { agent } = await goalAgent(t, { cwd: dir });
  return { agent, dir, agentDir };
}

/** Declares the current step goal complete. @param {any} agent */
const complete = (agent) => agent.tool("vund_studio_goal_progress", { status: "complete", summary: "pronto" });

test("program start runs the project copy with the program's limits as budgets", async (t) => {
  const { agent, dir } = await programAgent(t, { project: programDoc(), user: programDoc({ name: "Do usuário" }) });
  const from = agent.notes.length;
  await agent.command("studio-goal", `program start flow --objective64=${b64("  criar a API  ")} ` +
    `--validators64=${b64("node ok.mjs")}`);
  const goal = stored(agent);
  assert.deepEqual(
    [goal.status, goal.objective, goal.criteria, goal.cwd, goal.validators, goal.maxContinuations, goal.maxDelegations,
      goal.maxDurationSeconds],
    ["active", "Construa: criar a API", undefined, dir, ["node ok.mjs"], 3, 1, 300]);
  assert.deepEqual({ ...goal.program, program: goal.program.program.name }, {
    programId: "flow", program: "Fluxo", currentStepId: "build", rootObjective: "criar a API", validators: ["node ok.mjs"],
  });
  assert.deepEqual(agent.texts(from), ['Programa "Fluxo" iniciado (step 1: build).']);
  assert.equal(agent.messages.length, 1);
  assert.ok(agent.messages[0].includes("OBJETIVO:\nConstrua: criar a API"));
  assert.ok(agent.messages[0].includes("Limite: até 3 continuações automáticas"));
});

test("the user copy runs when the project has none; limits are clamped to the goal's bounds", async (t) => {
  const { agent } = await programAgent(t, {
    user: { ...programDoc({ name: "Do usuário", limits: { maxCycles: 8, maxDurationSeconds: 7200, maxDelegations: 2 } }) },
  });
  await agent.command("studio-goal", `program start flow --objective64=${b64("x")}`);
  const goal = stored(agent);
  assert.deepEqual([goal.maxContinuations, goal.maxDelegations, goal.maxDurationSeconds, goal.validators],
    [8, 2, 7200, undefined]);
  assert.equal(goal.program.program.name, "Do usuário");
});

test("refusals start nothing", async (t) => {
  const { agent, dir } = await programAgent(t, { project: programDoc() });
  install(join(dir, ".vund"), { ...programDoc({ id: "bad" }), limits: { maxCycles: 9, maxDurationSeconds: 60, maxDelegations: 0 } }, "bad");
  install(join(dir, ".vund"), "{", "broken");
  mkdirSync(join(dir, ".vund", "pipelines", "folder", "program.json"), { recursive: true });
  manifestIn(join(dir, ".vund", "pipelines", "folder"));
  const ok = b64("x");
  /** @type {[string, string][]} */
  const cases = [
    ["program", PROGRAM_USAGE_TEXT],
    ["program stop flow", PROGRAM_USAGE_TEXT],
    ["program start", PROGRAM_START_USAGE_TEXT],
    ["program start flow", PROGRAM_START_USAGE_TEXT],
    [`program start flow --objective64=${b64("   ")}`, PROGRAM_START_USAGE_TEXT],
    [`program start flow --objective64=${ok} --validators64=${b64("rm -rf .")}`,
      "Validadores inválidos: Executável não permitido no verificador: rm. Permitidos: npm, pnpm, yarn, bun, node, cargo, go, pytest, vitest, tsc, dotnet."],
    [`program start Flow --objective64=${ok}`, "id de programa inválido: Flow"],
    [`program start ../flow --objective64=${ok}`, "id de programa inválido: ../flow"],
    [`program start gone --objective64=${ok}`, 'programa "gone" não encontrado. Importe-o primeiro pela aba Pipelines.'],
    [`program start bad --objective64=${ok}`, `programa importado está inválido (${join(dir, ".vund", "pipelines", "bad", "program.json")}): limits.maxCycles (9) excede o teto do Roro Zedevi (8)`],
    [`program start folder --objective64=${ok}`, "não foi possível ler o programa: program.json é uma pasta"],
  ];
  for (const [args, text] of cases) {
    const from = agent.notes.length;
    await agent.command("studio-goal", args);
    assert.deepEqual(agent.texts(from), [text], args);
    assert.equal(stored(agent), undefined, args);
  }
  await agent.command("studio-goal", `program start broken --objective64=${ok}`);
  assert.match(agent.texts().at(-1) ?? "", /^programa importado está inválido \(.*broken.*\): JSON inválido: /);

  await agent.command("studio-goal", `program start flow --objective64=${ok}`);
  const first = stored(agent);
  const from = agent.notes.length;
  await agent.command("studio-goal", `program start flow --objective64=${ok}`);
  assert.deepEqual(agent.texts(from), [PROGRAM_ACTIVE_TEXT]);
  assert.equal(agent.lastState().id, first.id);
});

test("a program file that is a FIFO or a device is refused at once, not waited on or read without end", async (t) => {
  const { agent, dir, agentDir } = await programAgent(t, {});
  for (const [base, id] of [[join(dir, ".vund"), "fifo"], [agentDir, "zero"]]) manifestIn(join(base, "pipelines", id));
  const fifo = join(dir, ".vund", "pipelines", "fifo", "program.json");
  const zero = join(agentDir, "pipelines", "zero", "program.json");
  fifoAt(t, fifo);
  zeroAt(zero);
  for (const id of ["fifo", "zero"]) {
    const from = agent.notes.length;
    await agent.command("studio-goal", `program start ${id} --objective64=${b64("x")}`);
    assert.deepEqual(agent.texts(from), ["não foi possível ler o programa: program.json não é um arquivo comum"]);
    assert.equal(stored(agent), undefined);
  }
});

test("a project's program is read only from inside the project, as the Pipelines tab lists it", async (t) => {
  const NOT_FOUND = 'programa "flow" não encontrado. Importe-o primeiro pela aba Pipelines.';
  const OUTSIDE = "não foi possível ler o programa: " + VUND_OUTSIDE_TEXT;
  /** @type {[string, (dir: string, outside: string) => void, string][]} */
  const cases = [
    [".vund a link out of the project", (dir, outside) => symlinkSync(outside, join(dir, ".vund")), OUTSIDE],
    [".vund/pipelines a link out of the project", (dir, outside) => {
      mkdirSync(join(dir, ".vund"));
      symlinkSync(join(outside, "pipelines"), join(dir, ".vund", "pipelines"));
    }, OUTSIDE],
    [".vund a dangling link", (dir) => symlinkSync(join(dir, "gone"), join(dir, ".vund")), OUTSIDE],
    ["the program's folder a link out", (dir, outside) => {
      mkdirSync(join(dir, ".vund", "pipelines"), { recursive: true });
      symlinkSync(join(outside, "pipelines", "flow"), join(dir, ".vund", "pipelines", "flow"));
    }, NOT_FOUND],
    ["program.json a link out", (dir, outside) => {
      manifestIn(join(dir, ".vund", "pipelines", "flow"));
      symlinkSync(join(outside, "pipelines", "flow", "program.json"), join(dir, ".vund", "pipelines", "flow", "program.json"));
    }, "não foi possível ler o programa: program.json é um link simbólico; num projeto o destino não é lido"],
  ];
  for (const [name, plant, text] of cases) {
    const { agent, dir } = await programAgent(t, {});
    const outside = tempProject(t, "goal-outside-");
    install(outside, programDoc({ name: "De fora" }));
    plant(dir, outside);
    const from = agent.notes.length;
    await agent.command("studio-goal", `program start flow --objective64=${b64("x")}`);
    assert.deepEqual(agent.texts(from), [text], name);
    assert.equal(stored(agent), undefined, name);
  }

  // A .vund that leads to a folder inside the project is the project's own.
  const { agent, dir } = await programAgent(t, {});
  install(join(dir, "config"), programDoc({ name: "De dentro" }));
  symlinkSync("config", join(dir, ".vund"));
  await agent.command("studio-goal", `program start flow --objective64=${b64("x")}`);
  assert.equal(stored(agent).program.program.name, "De dentro");
});

test("a validated step starts the next one with previousOutcome passed; its end concludes the program", async (t) => {
  const { agent, dir } = await programAgent(t, { project: programDoc() });
  writeFileSync(join(dir, "ok.mjs"), "");
  await agent.command("studio-goal", `program start flow --objective64=${b64("x")} --validators64=${b64("node ok.mjs")}`);
  const first = stored(agent);
  await complete(agent);
  let from = agent.notes.length;
  await agent.command("studio-goal", "validate");
  const second = stored(agent);
  assert.notEqual(second.id, first.id);
  assert.deepEqual([second.status, second.objective, second.program.currentStepId, second.program.previousOutcome,
    second.validators], ["active", "Revise build (passed)", "review", "passed", ["node ok.mjs"]]);
  assert.deepEqual(agent.texts(from).slice(-1), ['Programa "Fluxo": avançando para o step "review".']);
  assert.ok(agent.messages.at(-1)?.includes("OBJETIVO:\nRevise build (passed)"));

  await complete(agent);
  from = agent.notes.length;
  await agent.command("studio-goal", "validate");
  assert.equal(stored(agent).status, "validated");
  assert.deepEqual(agent.texts(from).slice(-1), ['Programa "Fluxo" concluído: não há mais steps.']);
});

test("a failed step with onFailure starts the branch step at once, with the step's own validators", async (t) => {
  const { agent, dir } = await programAgent(t, { project: programDoc() });
  writeFileSync(join(dir, "fail.mjs"), "process.exit(1)");
  await agent.command("studio-goal", `program start flow --objective64=${b64("x")} --validators64=${b64("node fail.mjs")}`);
  await complete(agent);
  await agent.command("studio-goal", "validate");
  const branch = stored(agent);
  assert.deepEqual([branch.status, branch.objective, branch.program.currentStepId, branch.program.previousOutcome,
    branch.validators, branch.program.validators],
  ["active", "Corrija depois de failed", "fix", "failed", ["node ok.mjs"], ["node fail.mjs"]]);

  // The branch step has no onFailure: its failure ends the run, silently.
  await complete(agent);
  const from = agent.notes.length;
  await agent.command("studio-goal", "validate");
  assert.equal(stored(agent).status, "validation-failed");
  assert.ok(!agent.texts(from).some((text) => text.startsWith("Programa")));
});

test("manual confirmation advances as passed", async (t) => {
  const { agent } = await programAgent(t, { project: programDoc({ steps: [
    { id: "one", promptTemplate: "Um" }, { id: "two", promptTemplate: "Dois depois de {{previousOutcome}}" },
  ] }) });
  await agent.command("studio-goal", `program start flow --objective64=${b64("x")}`);
  await complete(agent);
  await agent.command("studio-goal", "confirm-manual");
  assert.deepEqual([stored(agent).status, stored(agent).objective], ["active", "Dois depois de passed"]);
  await complete(agent);
  await agent.command("studio-goal", "confirm-manual");
  assert.equal(stored(agent).status, "manual-confirmed");
  assert.equal(agent.texts().at(-1), 'Programa "Fluxo" concluído: não há mais steps.');
});
