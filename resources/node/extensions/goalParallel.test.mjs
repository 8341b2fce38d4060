// @ts-check
// Builder batches of a goal on the `zevo` stand-in: the plan, a Builder
// team, the parallel-tasks tool, the request and cancel notifications, and
// the results the front end brings back (the tests play the front end).
import assert from "node:assert/strict";
import { test } from "node:test";

import { extension, goalAgent, stored } from "../../../tests/fixtures/zevo/goals.mjs";
import { nativeCommand, shapeMismatches } from "../../../tests/carried/wireShape.mjs";
import {
  applyRoster, normalizeBuilderConfig, planFailureText, planParallelTaskWorktrees, withRoleShape,
} from "./goalParallelPlan.mjs";
import { approvalText } from "./goalParallelBatch.mjs";
import { builderGateForResult, outcomeText } from "./goalParallelResult.mjs";

const REQUEST = "VUND_STUDIO_PARALLEL_REQUEST:";
const CANCEL = "VUND_STUDIO_PARALLEL_CANCEL:";
const TOOL = "vund_studio_start_parallel_tasks";
const SHA = (/** @type {string} */ c) => c.repeat(40);

/** @param {unknown} value */
const b64 = (value) => Buffer.from(JSON.stringify(value), "utf8").toString("base64");
/** @param {any} agent @param {string} prefix */
const sent = (agent, prefix) => agent.notes.filter((/** @type {any} */ n) => n.text.startsWith(prefix))
  .map((/** @type {any} */ n) => JSON.parse(n.text.slice(prefix.length)));
/** @param {string} id @param {Record<string, unknown>} [more] */
const task = (id, more = {}) => ({ id, objective: `Faça ${id}.`, scope: [`src/${id}`], ...more });
/**
 * An agent whose seeded goal is active (a seeded active goal is paused when
 * the session opens, so it is seeded paused and resumed).
 * @param {any} t @param {Record<string, unknown>} [goal]
 */
async function activeAgent(t, goal = {}) {
  const made = await goalAgent(t, { goal: { ...goal, status: "paused" } });
  await made.agent.command("studio-goal", "resume");
  assert.equal(stored(made.agent).status, "active");
  return made;
}
/** The tool's answer text. @param {any} answer */
const answerText = (answer) => answer.content[0].text;
/** `parallel result` for the goal's pending batch. @param {any} agent @param {any} result @param {Record<string, unknown>} [identity] */
function resultCommand(agent, result, identity) {
  const goal = stored(agent);
  const id = identity ?? { goalId: goal.id, requestedAt: goal.parallelBatch.requestedAt };
  const words = Object.entries(id).map(([k, v]) => `--${k}=${v}`);
  return agent.command("studio-goal", ["parallel", "result", ...words, `--result64=${b64(result)}`].join(" "));
}

test("the plan numbers tasks across batches, keeps the budget and waves of two", () => {
  const three = [task("a"), task("b"), task("c")];
  /** @type {[any[], { used: number, builder: boolean }, any][]} */
  const cases = [
    [[task("a"), task("b")], { used: 0, builder: false }, { taskIds: ["t1", "t2"], waves: [["t1", "t2"]] }],
    [three, { used: 2, builder: false }, { taskIds: ["t3", "t4", "t5"], waves: [["t3", "t4"], ["t5"]] }],
    [[task("a"), task("b", { dependsOn: ["a"] }), task("c")], { used: 0, builder: false },
      { taskIds: ["t1", "t2", "t3"], waves: [["t1", "t3"], ["t2"]] }],
    [[task("a"), task("b")], { used: 6, builder: false }, "Orçamento de tarefas da factory insuficiente (restam 0)."],
    [three, { used: 16, builder: true }, "Orçamento de tarefas da factory insuficiente (restam 2)."],
    [[task("a")], { used: 0, builder: false }, "Uma única tarefa não se beneficia de worktree paralelo."],
    [Array.from({ length: 7 }, (_, i) => task(`x${i}`)), { used: 0, builder: true }, "O lote ultrapassa o limite seguro da factory."],
    [[task("a"), task(" a ")], { used: 0, builder: false }, "Cada worker precisa de um ID único."],
    [[task("a", { dependsOn: ["b"] }), task("b", { dependsOn: ["a"] })], { used: 0, builder: false },
      "As dependências formam um ciclo; reorganize as tarefas."],
    [[task("a", { dependsOn: ["z"] }), task("b")], { used: 0, builder: false }, "Uma dependência aponta para uma tarefa ausente ou inválida."],
    [[task("a", { dependsOn: ["a"] }), task("b")], { used: 0, builder: false }, "Uma dependência aponta para uma tarefa ausente ou inválida."],
    [[task("a", { dependsOn: ["b", "b"] }), task("b")], { used: 0, builder: false }, "Uma dependência aponta para uma tarefa ausente ou inválida."],
    [[task("a", { scope: ["src"] }), task("b", { scope: ["./SRC/app/"] })], { used: 0, builder: false },
      "Os escopos de arquivos declarados se sobrepõem; execute em ordem para evitar conflito."],
    [[task("a", { scope: ["."] }), task("b", { scope: ["docs"] })], { used: 0, builder: false },
      "Os escopos de arquivos declarados se sobrepõem; execute em ordem para evitar conflito."],
    [[task("a", { scope: ["src/a"] }), task("b", { files: ["src\\b"] })], { used: 0, builder: false }, { taskIds: ["t1", "t2"], waves: [["t1", "t2"]] }],
    [[task("a", { scope: ["src"] }), task("b", { scope: ["src"], dependsOn: ["a"] })], { used: 0, builder: false },
      { taskIds: ["t1", "t2"], waves: [["t1"], ["t2"]] }],
  ];
  for (const [tasks, goal, expected] of cases) {
    const plan = planParallelTaskWorktrees(tasks, goal);
    if (typeof expected === "string") assert.equal(planFailureText(plan), expected, JSON.stringify(tasks));
    else assert.deepEqual(plan.ok && { taskIds: plan.taskIds, waves: plan.waves }, expected, JSON.stringify(tasks));
  }
  const plan = planParallelTaskWorktrees([task("a", { role: "chef" }), task("b", { role: "review", dependsOn: ["a"] })], { used: 4, builder: false });
  assert.ok(plan.ok);
  assert.deepEqual(plan.tasks.map((t) => [t.id, t.role, t.dependsOn]), [["t5", undefined, []], ["t6", "review", ["t5"]]]);
});

test("the task shape and the Builder team at start", () => {
  assert.deepEqual(withRoleShape({ id: "a", role: "testing", extra: 1 }),
    { id: "a", extra: 1, role: "testing", outputMode: "analysis", skills: ["05-qa-testing", "37-tdd-engineer"] });
  assert.deepEqual(withRoleShape({ id: "a", role: "chef" }), { id: "a", outputMode: "changes", skills: [] });
  const team = { tasks: [{ objective: " Escreva ", files: [" src/a ", "", "x".repeat(300)], model: "m" },
    { id: "r", objective: "Revise", role: "review", dependsOn: ["builder-1", ""] }], maxRounds: 9 };
  const normal = normalizeBuilderConfig(team);
  assert.ok(normal.ok);
  assert.equal(normal.maxRounds, 3);
  assert.deepEqual(normal.tasks[0], { id: "builder-1", objective: "Escreva", role: "implementation", model: "m", thinking: "auto",
    scope: ["src/a", "x".repeat(240)], outputMode: "changes", skills: ["03-backend-api", "04-frontend-integration"] });
  assert.deepEqual(normal.tasks[1].dependsOn, ["builder-1"]);
  /** @type {[unknown, string][]} */
  const refusals = [
    [[], "Configuração do Builder inválida."],
    [{ tasks: [{ objective: "x" }] }, "O Builder precisa de 2 a 6 participantes."],
    [{ tasks: [{ objective: "x" }, { role: "review" }] }, "Cada participante do Builder precisa de um foco."],
    [{ tasks: [{ id: "a", objective: "x" }, { id: "a", objective: "y", role: "review" }] }, "Cada participante do Builder precisa de um ID único."],
    [{ tasks: [{ objective: "x", role: "product" }, { objective: "y", role: "review" }] }, "Inclua ao menos um implementador no Builder."],
    [{ tasks: [{ objective: "x" }, { objective: "y", role: "design" }] }, "Inclua ao menos um revisor independente ou QA no Builder."],
  ];
  for (const [value, message] of refusals) assert.deepEqual(normalizeBuilderConfig(value), { ok: false, message }, JSON.stringify(value));
  assert.equal(normalizeBuilderConfig({ tasks: team.tasks }).ok && normalizeBuilderConfig({ tasks: team.tasks, maxRounds: 1.5 }).maxRounds, 2);
});

test("a roster of implementation, review and testing makes both reviewers depend on the writer", () => {
  const roster = [{ id: "dev", role: "implementation", model: "p/m", scope: ["src"] }, { id: "rev", role: "review" }, { id: "qa", role: "testing", thinking: "high" }];
  const placed = applyRoster([task("x"), task("y"), task("z")], roster);
  assert.ok(placed.ok);
  assert.deepEqual(placed.tasks.map((t) => [t.id, t.role, t.dependsOn, t.files, t.thinking, t.objective]), [
    ["dev", "implementation", [], ["src"], "auto", "Faça x."], ["rev", "review", ["dev"], undefined, "auto", "Faça y."],
    ["qa", "testing", ["dev"], undefined, "high", "Faça z."]]);
  const plan = planParallelTaskWorktrees(placed.tasks, { used: 0, builder: true });
  assert.deepEqual(plan.ok && plan.waves, [["t1"], ["t2", "t3"]]);
  const chain = applyRoster([task("a"), task("b"), task("c"), task("d")],
    [{ id: "p", role: "product" }, { id: "w1", role: "backend" }, { id: "w2", role: "frontend" }, { id: "s", role: "security" }]);
  assert.deepEqual(chain.ok && chain.tasks.map((t) => t.dependsOn), [[], ["p"], ["p", "w1"], ["w1", "w2"]]);
  assert.equal(applyRoster([task("a"), task("b")], roster).ok, false);
  assert.deepEqual(applyRoster([task("a"), task("b")], [{ id: "a", role: "implementation" }, { id: "b", role: "backend" }]),
    { ok: false, message: "Cada rodada do Builder precisa de ao menos um implementador e um revisor/QA independente." });
});

test("the approval text lists each task with its defaults and cuts", () => {
  const text = approvalText({ tasks: [task("a", { objective: "o".repeat(300) }), task("b", { role: "review", model: "m".repeat(120), thinking: "high", scope: ["x".repeat(130), "y"] })] });
  assert.equal(text, `a · agente · automático · pensamento automático · src/a\n${"o".repeat(280)}\n\nb · review · ${"m".repeat(100)} · high · ${"x".repeat(120)}, y\nFaça b.`);
  assert.equal(approvalText({ tasks: Array.from({ length: 6 }, (_, i) => task(`t${i}`, { objective: "z".repeat(900) })) }).length, 1800);
});

test("the tool asks for batches: t1 and t2, then t3 to t5, then the budget is spent", async (t) => {
  const { agent, dir } = await activeAgent(t, { validators: ["npm test"], criteria: "c".repeat(2000),
    checkpoint: "k".repeat(1000), evidence: ["e1", "e2", "e3", "e4", "x".repeat(300)] });
  const refused = await agent.tool(TOOL, { tasks: [task("a"), { ...task("b"), scope: [" "] }] });
  assert.deepEqual([answerText(refused), refused.isError], ["Informe de dois a seis agentes, cada um com id, objetivo e escopo explícito de arquivos.", true]);
  const first = await agent.tool(TOOL, { tasks: [task("a", { role: "backend", model: " p/m " }), task("b", { dependsOn: ["a"], thinking: "  " })] });
  assert.equal(answerText(first), "Factory iniciada para 2 workers. O host do Tarvo executará os modelos escolhidos em worktrees isolados e registrará o resultado no objetivo. IDs: t1, t2. Aguarde o resultado antes de concluir o objetivo.");
  const [request] = sent(agent, REQUEST);
  const goal = stored(agent);
  assert.deepEqual(Object.keys(request), ["goalId", "cwd", "requestedAt", "tasks", "taskIds", "waves", "builderMode", "validators", "goalContext"]);
  assert.deepEqual([request.goalId, request.cwd, request.requestedAt, request.taskIds, request.waves, request.builderMode, request.validators],
    [goal.id, dir, goal.parallelBatch.requestedAt, ["t1", "t2"], [["t1"], ["t2"]], false, ["npm test"]]);
  assert.deepEqual(request.tasks[0], { id: "t1", objective: "Faça a.", model: "p/m", scope: ["src/a"], outputMode: "changes",
    skills: ["03-backend-api", "06-security-review"], role: "backend", dependsOn: [] });
  assert.deepEqual(request.tasks[1].dependsOn, ["t1"]);
  assert.equal(request.tasks[1].thinking, undefined);
  assert.deepEqual(request.goalContext, { objective: "Objetivo de teste", criteria: "c".repeat(1600), checkpoint: "k".repeat(900),
    evidence: ["e2", "e3", "e4", "x".repeat(250)] });
  assert.deepEqual([goal.parallelTasksUsed, goal.parallelBatch.status], [2, "pending-host"]);
  assert.equal(answerText(await agent.tool(TOOL, { tasks: [task("c"), task("d")] })), "Já existe um lote da factory aguardando resultado.");

  await resultCommand(agent, { ok: true, stage: "done", merged: [{ taskId: "t1" }, { taskId: "t2" }] });
  const second = await agent.tool(TOOL, { tasks: [task("c"), task("d"), task("e")] });
  assert.match(answerText(second), /IDs: t3, t4, t5\./);
  assert.deepEqual(sent(agent, REQUEST)[1].waves, [["t3", "t4"], ["t5"]]);
  // Each request is the one the native side declares (and passes to the host).
  const declared = nativeCommand("run_parallel_builder_batch").params[0];
  for (const asked of sent(agent, REQUEST)) assert.deepEqual(shapeMismatches("request", asked, declared), []);
  await resultCommand(agent, { ok: true, stage: "done", merged: [] });
  await agent.command("studio-goal", `parallel start --tasks64=${b64([task("f"), task("g")])}`);
  assert.equal(agent.notes.at(-1).text, "Orçamento de tarefas da factory insuficiente (restam 1).");
  assert.equal(stored(agent).parallelTasksUsed, 5);

  const { agent: spent } = await activeAgent(t, { parallelTasksUsed: 6 });
  const refusedAtSix = await spent.tool(TOOL, { tasks: [task("a"), task("b")] });
  assert.equal(answerText(refusedAtSix), "Orçamento de tarefas da factory insuficiente (restam 0).");
});

test("parallel start refusals", async (t) => {
  const { agent } = await activeAgent(t);
  /** @type {[string, string][]} */
  const cases = [
    [`parallel start --tasks64=${b64([task("a")])}`, "Uma única tarefa não se beneficia de worktree paralelo."],
    [`parallel start --tasks64=${b64([task("a", { scope: ["src"] }), task("b", { scope: ["src/app"] })])}`,
      "Os escopos de arquivos declarados se sobrepõem; execute em ordem para evitar conflito."],
    [`parallel start --tasks64=${b64([task("a", { dependsOn: ["b"] }), task("b", { dependsOn: ["a"] })])}`,
      "As dependências formam um ciclo; reorganize as tarefas."],
    [`parallel start --tasks64=${b64([{ id: 1, objective: "x" }])}`, "Uso: /studio-goal parallel start --tasks64=<base64 de [{id,objective,scope?,dependsOn?}]>"],
    ["parallel start", "Uso: /studio-goal parallel start --tasks64=<base64 de [{id,objective,scope?,dependsOn?}]>"],
    ["parallel stop", "Uso: /studio-goal parallel start|result ..."],
    [`parallel result --result64=${b64({ ok: true })}`, "Não há lote paralelo pendente para receber resultado."],
  ];
  for (const [args, text] of cases) {
    await agent.command("studio-goal", args);
    assert.deepEqual(agent.notes.at(-1), { text, level: "warning" }, args);
  }
  assert.deepEqual([stored(agent).parallelTasksUsed, stored(agent).parallelBatch], [0, undefined], "nothing stored");
  await agent.command("studio-goal", `parallel start --tasks64=${b64([task("a", { scope: ["src/a"] }), task("b", { scope: ["src/b"] })])}`);
  assert.equal(stored(agent).parallelBatch.status, "pending-host");
  await agent.command("studio-goal", `parallel start --tasks64=${b64([task("c"), task("d")])}`);
  assert.equal(agent.notes.at(-1).text, "Já existe um lote paralelo aguardando o Studio; aguarde o resultado antes de pedir outro.");
});

test("results: identity, malformed, cancelled and a team's integration", async (t) => {
  const { agent } = await activeAgent(t);
  await agent.tool(TOOL, { tasks: [task("a"), task("b")] });
  const goal = stored(agent);
  const from = agent.notes.length;
  await resultCommand(agent, { ok: true }, { goalId: goal.id, requestedAt: goal.parallelBatch.requestedAt + 1 });
  await resultCommand(agent, { ok: true }, { goalId: "outro", requestedAt: goal.parallelBatch.requestedAt });
  await agent.command("studio-goal", "parallel result --result64=bm8");
  assert.deepEqual(agent.texts(from), [
    "O resultado não corresponde à rodada do Builder que está sendo reconciliada; ele foi ignorado.",
    "O resultado não corresponde à rodada do Builder que está sendo reconciliada; ele foi ignorado.",
    "Resultado de paralelismo malformado; ignorado."]);
  assert.equal(stored(agent).parallelBatch.status, "pending-host");

  const validation = { status: "passed", passed: true, results: [] };
  await resultCommand(agent, { ok: true, stage: "done", merged: [{ taskId: "t1" }, { taskId: "t2" }], combinedValidation: validation }, {});
  assert.equal(agent.messages.at(-1), "Resultado do lote paralelo: todas as tarefas (t1, t2) foram integradas com sucesso ao workspace atual. Os validadores configurados também passaram depois da integração; continue o objetivo e execute a validação final quando concluir. Chame vund_studio_goal_progress quando apropriado.");
  assert.deepEqual([stored(agent).status, stored(agent).parallelBatch.status], ["active", "done"]);

  await agent.tool(TOOL, { tasks: [task("c"), task("d")] });
  await agent.command("studio-goal", "pause");
  assert.deepEqual(sent(agent, CANCEL), [{ goalId: goal.id, requestedAt: stored(agent).parallelBatch.requestedAt }]);
  assert.equal(stored(agent).parallelBatch.status, "pending-host");
  await agent.command("studio-goal", "resume");
  assert.equal(agent.notes.at(-2).text, "Aguarde o Studio confirmar a interrupção dos workers antes de retomar o Builder.");
  await resultCommand(agent, { ok: false, stage: "aborted", cancelled: true, workers: [] });
  assert.equal(agent.texts().at(-1), "Workers interrompidos. Nenhuma alteração parcial foi integrada.");
  assert.deepEqual([stored(agent).status, stored(agent).parallelBatch.status, stored(agent).parallelBatch.result.stage], ["paused", "done", "aborted"]);
});

test("a failed validation is summarised; a partial result blocks the goal naming each outcome", async (t) => {
  const { agent } = await activeAgent(t);
  await agent.tool(TOOL, { tasks: [task("a"), task("b")] });
  const validation = { status: "failed", error: "Um ou mais validadores pós-integração falharam.",
    results: [{ command: "npm test", exitCode: 1, output: "o".repeat(1300) }, { command: "tsc", exitCode: null, output: "" }] };
  await resultCommand(agent, { ok: true, merged: [{ taskId: "t1" }], combinedValidation: validation });
  assert.ok(agent.messages.at(-1).includes(`Corrija o que for necessário e não declare conclusão ainda. Um ou mais validadores pós-integração falharam.\nnpm test · exit 1\n${"o".repeat(1200)}\n\ntsc · exit — Chame`));

  await agent.tool(TOOL, { tasks: [task("c"), task("d")] });
  const result = { ok: false, stage: "done", merged: [{ taskId: "t3" }], conflicted: [{ taskId: "t4", reason: "merge-conflict" }],
    failed: [{ taskId: "t9" }], skipped: [{ taskId: "t8", blockedBy: "t9" }], noop: [{ taskId: "t7" }],
    combinedValidation: { status: "failed", error: "e".repeat(600) } };
  await resultCommand(agent, result);
  const outcome = `integrados t3; conflitos em t4 (merge-conflict); falhas em t9; bloqueadas por dependência t8 (aguardava t9); sem alterações commitadas em t7; validação pós-merge falhou: ${"e".repeat(500)}`;
  assert.equal(outcomeText(result), outcome);
  assert.equal(outcomeText({ ok: false, stage: "uncertain", message: "m" }), "journal incerto: m");
  assert.equal(outcomeText({}), "motivo não especificado");
  assert.deepEqual(agent.notes.at(-1), { level: "warning",
    text: `Lote paralelo bloqueado para decisão humana. ${outcome} · Lote paralelo com resultado parcial: ${outcome}. Decisão humana necessária antes de continuar.` });
  assert.deepEqual([stored(agent).status, stored(agent).parallelBatch.status], ["blocked", "done"]);
});

/** A Builder team of a writer and two reviewers. @param {Record<string, unknown>} [more] */
const team = (more = {}) => ({ maxRounds: 2, tasks: [
  { id: "dev", objective: "Implemente.", role: "implementation", model: "p/m", files: ["src"] },
  { id: "rev", objective: "Revise.", role: "review" }, { id: "qa", objective: "Teste.", role: "testing" }], ...more });
const CANDIDATE = SHA("c");
const BASE = SHA("b");
/** A reviewed result of round `n` of goal `goalId`. @param {string} goalId @param {number} n @param {Record<string, unknown>} more */
const reviewed = (goalId, n, more) => ({
  ok: false, stage: "review-gate", builderGate: "changes-required", candidateCommit: CANDIDATE.toUpperCase(), targetBaseCommit: BASE,
  workers: [{ taskId: `t${3 * n - 2}`, succeeded: true, outputMode: "changes", assistantReply: "feito" },
    { taskId: `t${3 * n - 1}`, succeeded: true, outputMode: "analysis", assistantReply: "RESULTADO_BUILDER: CHANGES" }],
  recovery: [{ taskId: `t${3 * n - 2}`, branch: `vund-studio/goal-${goalId}/task-t${3 * n - 2}`, commit: CANDIDATE, clean: true }],
  failed: [], skipped: [], merged: [], conflicted: [], noop: [], ...more });

test("a Builder team: the first round at start, a correction round, then the rounds are spent", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", `start --builder64=${b64(team())} Construa X`);
  assert.deepEqual(agent.texts().slice(-1), ["Builder iniciado: rodada 1/2, 3 agentes. O Vund começa a orquestrar após os pareceres retornarem."]);
  assert.equal(agent.messages.length, 0);
  const goal = stored(agent);
  assert.deepEqual(goal.builder, { enabled: true, maxRounds: 2, roundsUsed: 1, lastGate: "pending", targetBaseCommit: null, resume: null,
    roster: [{ id: "dev", role: "implementation", model: "p/m", thinking: "auto", scope: ["src"] },
      { id: "rev", role: "review", thinking: "auto" }, { id: "qa", role: "testing", thinking: "auto" }] });
  const [first] = sent(agent, REQUEST);
  assert.deepEqual([first.builderMode, first.waves, first.tasks.map((/** @type {any} */ t) => t.dependsOn), first.tasks[0].files],
    [true, [["t1"], ["t2", "t3"]], [[], ["t1"], ["t1"]], ["src"]]);
  assert.equal(first.builderResume, undefined);

  await resultCommand(agent, reviewed(goal.id, 1, {}));
  assert.equal(agent.texts().at(-1), "A revisão pediu ajustes. O Builder vai solicitar automaticamente a rodada 2/2 sobre o candidato preservado.");
  const retry = stored(agent);
  const checkpoint = { candidateCommit: CANDIDATE, targetBaseCommit: BASE, recoveryBranches: [`vund-studio/goal-${goal.id}/task-t1`] };
  assert.deepEqual([retry.status, retry.builder.lastGate, retry.builder.resume, retry.builder.targetBaseCommit],
    ["active", "changes-required", checkpoint, BASE]);
  assert.ok(agent.messages.at(-1).startsWith("Continue o objetivo ativo abaixo."));
  assert.ok(agent.messages.at(-1).includes("PARECERES REAIS DO ÚLTIMO LOTE:\n- t1 · implementation · implementação"));
  assert.ok(agent.messages.at(-1).endsWith(`A revisão independente pediu CHANGES. O candidato ${CANDIDATE} e as branches de recuperação foram preservados. Planeje uma correção focada nos pareceres acima e inicie agora a próxima rodada do Builder com o roster salvo; o host criará as novas worktrees a partir desse SHA e promoverá somente o próximo candidato aprovado. Rodada 1/2 concluída; limite de workers respeitado.`));

  // The model starts the next round: the saved roster over its tasks, on the candidate.
  const next = await agent.tool(TOOL, { tasks: [task("fix"), task("r2"), task("q2")] });
  assert.match(answerText(next), /IDs: t4, t5, t6\./);
  const second = sent(agent, REQUEST)[1];
  assert.deepEqual([second.builderResume, second.tasks.map((/** @type {any} */ t) => [t.role, t.objective])],
    [checkpoint, [["implementation", "Faça fix."], ["review", "Faça r2."], ["testing", "Faça q2."]]]);
  assert.equal(stored(agent).builder.roundsUsed, 2);

  await resultCommand(agent, reviewed(goal.id, 2, {}));
  assert.deepEqual(agent.notes.at(-1).level, "warning");
  assert.ok(agent.notes.at(-1).text.endsWith(" · Limite de rodadas do Builder atingido com alterações solicitadas. Revise os achados e retome com uma decisão humana."));
  assert.equal(stored(agent).status, "blocked");
  assert.equal(answerText(await agent.tool(TOOL, { tasks: [task("a"), task("b"), task("c")] })), "Só é possível iniciar workers com um objetivo ativo.");
});

test("Builder gates: a PASS citing another commit blocks; a promoted candidate continues the goal", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", `start --builder64=${b64(team())} --validators64=${Buffer.from("npm test").toString("base64")} Construa X`);
  const receipts = (/** @type {string} */ evidence) => [
    { taskId: "t2", verdict: "PASS", valid: true, evidenceCommit: evidence }, { taskId: "t3", verdict: "PASS", valid: true, evidenceCommit: CANDIDATE }];
  const passed = (/** @type {string} */ evidence) => ({ ok: true, stage: "done", builderGate: "review-passed", candidateCommit: CANDIDATE,
    targetBaseCommit: BASE, gateReviewers: receipts(evidence), merged: [{ taskId: "t1", mergeCommit: CANDIDATE }],
    combinedValidation: { status: "passed", passed: true, results: [] } });
  const tasks = stored(agent).parallelBatch.tasks;
  assert.equal(builderGateForResult(tasks, passed(SHA("d"))), "missing-review-verdict");
  assert.equal(builderGateForResult(tasks, passed(CANDIDATE.toUpperCase())), "review-passed");
  assert.equal(builderGateForResult(tasks.slice(0, 1), passed(CANDIDATE)), "missing-review-verdict");
  assert.equal(builderGateForResult(tasks, { ...passed(CANDIDATE), combinedValidation: { status: "failed" } }), "changes-required");

  await resultCommand(agent, passed(SHA("d")));
  assert.deepEqual(agent.notes.at(-1), { level: "warning", text: "A revisão não apresentou um veredito explícito. Confira o parecer e retome o objetivo." });
  assert.deepEqual([stored(agent).status, stored(agent).builder.lastGate], ["blocked", "missing-review-verdict"]);

  const { agent: other } = await goalAgent(t);
  await other.command("studio-goal", `start --builder64=${b64(team())} Construa Y`);
  await resultCommand(other, passed(CANDIDATE));
  assert.deepEqual([stored(other).status, stored(other).builder.lastGate, stored(other).builder.targetBaseCommit], ["active", "review-passed", BASE]);
  assert.ok(other.messages.at(-1).endsWith("\n\nResultado da integração: as tarefas de implementação (t1) foram integradas. Os validadores configurados também passaram depois da integração; continue o objetivo e execute a validação final quando concluir."));
});

test("a Builder team whose first round is refused leaves the goal blocked", async (t) => {
  const { agent } = await goalAgent(t);
  const overlapping = team({ tasks: [{ objective: "Implemente." }, { objective: "Revise.", role: "review", files: ["src"] },
    { objective: "Teste.", role: "testing", files: ["src/app"] }] });
  await agent.command("studio-goal", `start --builder64=${b64(overlapping)} Construa X`);
  const message = "Os escopos de arquivos declarados se sobrepõem; execute em ordem para evitar conflito.";
  assert.deepEqual(agent.notes.at(-1), { level: "warning", text: `Builder não iniciado: ${message}` });
  const goal = stored(agent);
  assert.deepEqual([goal.status, goal.pauseReason, goal.builder.lastGate, goal.builder.roundsUsed, goal.parallelBatch],
    ["blocked", message, "blocked", 0, undefined]);
  assert.equal(sent(agent, REQUEST).length, 0);
});

test("a restart cancels the pending batch and waits for its real outcome", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", `start --builder64=${b64(team())} Construa X`);
  const goal = stored(agent);
  await agent.restart(extension);
  assert.deepEqual(sent(agent, CANCEL), [{ goalId: goal.id, requestedAt: goal.parallelBatch.requestedAt }]);
  const restored = stored(agent);
  assert.deepEqual([restored.status, restored.parallelBatch.status, restored.parallelBatch.recoveryRequired, restored.parallelBatch.result.cancelled,
    restored.builder.roundsUsed, restored.builder.lastGate], ["paused", "done", true, true, 0, "pending"]);
  await agent.command("studio-goal", "resume");
  assert.equal(agent.texts().at(-1), "A rodada do Builder ainda está sendo reconciliada com o journal local. Consulte o status novamente antes de retomar.");
  await resultCommand(agent, { ok: true }, {});
  assert.equal(agent.texts().at(-1), "O resultado não corresponde à rodada do Builder que está sendo reconciliada; ele foi ignorado.");
  const passed = { ok: true, stage: "done", builderGate: "review-passed", candidateCommit: CANDIDATE, targetBaseCommit: BASE,
    gateReviewers: [{ taskId: "t2", verdict: "PASS", valid: true, evidenceCommit: CANDIDATE }, { taskId: "t3", verdict: "PASS", valid: true, evidenceCommit: CANDIDATE }],
    merged: [{ taskId: "t1" }] };
  await resultCommand(agent, passed);
  const settled = stored(agent);
  assert.deepEqual([settled.status, settled.parallelBatch.recoveryRequired, settled.builder.roundsUsed, settled.builder.lastGate],
    ["paused", undefined, 1, "review-passed"]);
  assert.equal(agent.texts().at(-1), "Lote integrado; a execução foi pausada/parada antes da continuação. Nenhuma nova instrução foi enviada ao modelo.");
  await agent.command("studio-goal", "resume");
  assert.equal(stored(agent).status, "active");
});

test("an interrupted turn gives the round back; a spent time budget does not", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", `start --builder64=${b64(team())} Construa X`);
  await agent.turnEnd({ aborted: true });
  assert.equal(sent(agent, CANCEL).length, 1);
  assert.deepEqual([stored(agent).status, stored(agent).builder.roundsUsed, stored(agent).parallelBatch.result.stage], ["paused", 0, "aborted"]);

  const { agent: late } = await goalAgent(t);
  await late.command("studio-goal", `start --max-time=60 --builder64=${b64(team())} Construa X`);
  const now = Date.now();
  t.mock.method(Date, "now", () => now + 61000);
  await late.turnEnd();
  assert.deepEqual([stored(late).status, stored(late).builder.roundsUsed, stored(late).builder.lastGate],
    ["budget-limited", 1, "missing-review-verdict"]);
  assert.equal(answerText(await late.tool(TOOL, { tasks: [task("a"), task("b")] })), "Só é possível iniciar workers com um objetivo ativo.");
});

test("the tool's registration and schema; stop keeps the batch pending until the host answers", async (t) => {
  const { agent } = await activeAgent(t, { validators: ["npm test"] });
  const tool = agent.tools.get(TOOL);
  assert.deepEqual([tool.label, tool.approval], ["Iniciar factory de agentes do Studio", "exec"]);
  assert.ok(tool.description.startsWith("Inicia de dois a seis agentes Vund em worktrees Git isoladas"));
  assert.equal(tool.formatApprovalDetails({ tasks: [task("a")] }), "a · agente · automático · pensamento automático · src/a\nFaça a.");
  for (const bad of [{ tasks: [task("a")] }, { tasks: Array.from({ length: 7 }, (_, i) => task(`x${i}`)) },
    { tasks: [task("a", { role: "chef" }), task("b")] }, { tasks: [task("a", { scope: [] }), task("b")] }]) {
    assert.equal(tool.parameters.safeParse(bad).success, false, JSON.stringify(bad));
  }
  await agent.tool(TOOL, { tasks: [task("a"), task("b")] });
  await agent.command("studio-goal", "stop");
  assert.equal(agent.texts().at(-1), "Parada solicitada; o Studio está interrompendo os workers. A rodada continuará pendente até a confirmação do host.");
  assert.equal(sent(agent, CANCEL).length, 1);
  assert.deepEqual([stored(agent).status, stored(agent).parallelBatch.status], ["stopped", "pending-host"]);
  await resultCommand(agent, { ok: true, merged: [{ taskId: "t1" }], combinedValidation: { status: "failed", results: [] } });
  assert.equal(agent.texts().at(-1), "Lote integrado; a execução foi pausada/parada antes da continuação. A validação pós-integração não passou; confira os detalhes no painel antes de retomar.");
  assert.deepEqual([stored(agent).status, stored(agent).parallelBatch.status], ["stopped", "done"]);
});
