// @ts-check
// The end of each agent turn (continue, or leave the goal for the user),
// the native `task` budget and the progress tool, on the `zevo` stand-in.
import assert from "node:assert/strict";
import { test } from "node:test";

import { goalAgent, stored } from "../../../tests/fixtures/zevo/goals.mjs";
import { failureClassFingerprint } from "./goalTurns.mjs";

const PROGRESS = "vund_studio_goal_progress";
/** @param {any} agent @param {string} [summary] */
const progress = (agent, summary = "feito") => agent.tool(PROGRESS, { status: "progress", summary });
/** @param {any} result */
const textOf = (result) => result.content[0].text;

test("continuations: each turn end with a checkpoint continues, until the limit", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start --max=2 Entregar a tela");
  for (const expected of [1, 2]) {
    await progress(agent);
    const turn = await agent.turnEnd();
    assert.equal(turn.continue, true);
    assert.match(turn.additionalContext, new RegExp(`^Continue o objetivo ativo abaixo\\.[^]*Continuação ${expected}/2\\.`));
    assert.match(turn.additionalContext, /CHECKPOINT:\nfeito/);
    assert.equal(stored(agent).continuations, expected);
  }
  await progress(agent);
  assert.equal(await agent.turnEnd(), undefined);
  assert.deepEqual([stored(agent).status, stored(agent).pauseReason],
    ["budget-limited", "Limite de continuações automáticas atingido."]);
  assert.equal(stored(agent).continuations, 2);
});

test("three turn ends without a checkpoint block the goal; one checkpoint resets the count", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start --max=8 X");
  await agent.turnEnd();
  await agent.turnEnd();
  assert.equal(stored(agent).stagnantContinuations, 2);
  await progress(agent);
  assert.equal((await agent.turnEnd()).continue, true);
  assert.equal(stored(agent).stagnantContinuations, 0);
  assert.equal(stored(agent).consumedProgressRevision, 1);
  await agent.turnEnd();
  await agent.turnEnd();
  assert.equal(await agent.turnEnd(), undefined);
  assert.deepEqual([stored(agent).status, stored(agent).pauseReason],
    ["blocked", "Três continuações sem checkpoint de progresso."]);
});

test("errors that differ only in ids, numbers and paths are one class; the third in a row blocks", async (t) => {
  const same = [
    "Request 123e4567-e89b-12d3-a456-426614174000 failed at line 42",
    "request 9f0c1d2e-aaaa-4bbb-8ccc-0123456789ab failed at line 7",
    "  Request  00000000-0000-0000-0000-000000000000 failed at line 1234567  ",
  ];
  const classes = new Set(same.map(failureClassFingerprint));
  assert.equal(classes.size, 1);
  assert.match([...classes][0], /^[0-9a-f]{16}$/);
  assert.equal(failureClassFingerprint("ENOENT /home/a/b.ts"), failureClassFingerprint("ENOENT C:\\x\\y.ts"));
  assert.notEqual(failureClassFingerprint("rate limited"), failureClassFingerprint("context overflow"));
  assert.equal(failureClassFingerprint("   "), "unknown");

  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start X");
  assert.equal((await agent.turnEnd({ errorMessage: same[0] })).continue, true);
  assert.equal((await agent.turnEnd({ errorMessage: same[1] })).continue, true);
  assert.deepEqual([stored(agent).repeatedFailureCount, stored(agent).stagnantContinuations], [2, 2]);
  assert.equal(await agent.turnEnd({ errorMessage: same[2] }), undefined);
  assert.deepEqual([stored(agent).status, stored(agent).pauseReason],
    ["blocked", "A mesma classe de erro se repetiu por três ciclos consecutivos."]);
});

test("another error class starts the count again", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start X");
  await agent.turnEnd({ errorMessage: "timeout 1" });
  await agent.turnEnd({ errorMessage: "timeout 2" });
  await agent.turnEnd({ errorMessage: "quota exceeded" });
  assert.equal(stored(agent).repeatedFailureCount, 1);
  assert.equal(stored(agent).status, "active");
});

test("a waiting user message changes nothing; an interrupted turn pauses", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start X");
  const before = agent.entries.length;
  agent.pendingMessages = true;
  assert.equal(await agent.turnEnd({ errorMessage: "boom" }), undefined);
  assert.equal(agent.entries.length, before);
  agent.pendingMessages = false;
  assert.equal(await agent.turnEnd({ aborted: true }), undefined);
  assert.deepEqual([stored(agent).status, stored(agent).pauseReason],
    ["paused", "Execução interrompida pelo usuário. Revise o checkpoint antes de continuar."]);
});

test("active time is counted between snapshots and bounds the goal at a turn end", async (t) => {
  let now = Date.now();
  t.mock.method(Date, "now", () => now);
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start --max-time=60 X");
  now += 20_500;
  await progress(agent);
  assert.equal(stored(agent).elapsedSeconds, 20);
  assert.equal(stored(agent).activeSince, now);
  now += 40_000;
  assert.equal(await agent.turnEnd(), undefined);
  assert.deepEqual([stored(agent).status, stored(agent).pauseReason, stored(agent).elapsedSeconds],
    ["budget-limited", "Limite de tempo ativo atingido; revise o checkpoint antes de retomar.", 60]);
  assert.equal(stored(agent).activeSince, undefined);
});

test("a checkpoint after the time is spent is refused and limits the goal", async (t) => {
  let now = Date.now();
  t.mock.method(Date, "now", () => now);
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start --max-time=60 X");
  now += 61_000;
  const answer = await progress(agent);
  assert.equal(answer.isError, true);
  assert.equal(textOf(answer), "Limite de tempo ativo atingido. O objetivo foi pausado; não aceitei novo progresso.");
  assert.deepEqual([stored(agent).status, stored(agent).pauseReason],
    ["budget-limited", "Limite de tempo ativo atingido; valide o checkpoint antes de continuar."]);
});

test("native task calls are counted against the goal's budget", async (t) => {
  const { agent } = await goalAgent(t);
  assert.equal(await agent.toolCall("task", { tasks: [1, 2, 3] }), null, "no goal: not counted");
  await agent.command("studio-goal", "start X");
  const refused = await agent.toolCall("task", { tasks: ["a", "b", "c"] });
  const text = "Este objetivo permite no máximo 2 tarefa(s) delegada(s); o orçamento restante é 2. Continue sem criar mais subagentes.";
  assert.deepEqual(refused, { block: true, reason: text });
  assert.deepEqual(agent.notes.at(-1), { text, level: "warning" });
  assert.equal(stored(agent).delegationsUsed, 0);

  assert.equal(await agent.toolCall("task", { prompt: "ler" }), null);
  assert.equal(await agent.toolCall("task", { tasks: [] }), null);
  assert.equal(stored(agent).delegationsUsed, 2);
  assert.equal((await agent.toolCall("task", {})).reason,
    "Este objetivo permite no máximo 2 tarefa(s) delegada(s); o orçamento restante é 0. Continue sem criar mais subagentes.");
  assert.equal(await agent.toolCall("bash", { command: "ls" }), null);
});

test("a goal that allows no delegation refuses the first task call", async (t) => {
  const { agent } = await goalAgent(t, { goal: { status: "paused", maxDelegations: 0 } });
  await agent.command("studio-goal", "resume");
  assert.match((await agent.toolCall("task", {})).reason, /no máximo 0 tarefa\(s\).*restante é 0/);
});

test("the progress tool: checkpoints, completion, blocks and refusals", async (t) => {
  const { agent } = await goalAgent(t);
  const none = await progress(agent);
  assert.deepEqual([none.isError, textOf(none)], [true, "Não existe objetivo ativo nesta sessão; não alterei estado."]);

  await agent.command("studio-goal", "start X");
  const invalid = await agent.tool(PROGRESS, { status: "done", summary: "x" });
  assert.equal(invalid.invalid, true, "the schema refuses an unknown status");

  const saved = await agent.tool(PROGRESS, { status: "progress", summary: "  passo 1  ", evidence: [" npm test ok ", "  ", "b"] });
  assert.equal(textOf(saved), "Checkpoint do objetivo persistido na sessão Vund.");
  assert.deepEqual([stored(agent).checkpoint, stored(agent).evidence, stored(agent).progressRevision],
    ["passo 1", ["npm test ok", "b"], 1]);

  await agent.command("studio-goal", "pause");
  const whilePaused = await progress(agent, "anotado");
  assert.equal(textOf(whilePaused), "Checkpoint verificável salvo; o objetivo continua pausado e não haverá continuação automática.");
  assert.deepEqual([stored(agent).status, stored(agent).pauseReason, stored(agent).evidence], ["paused", "Pausado pelo usuário", []]);
  const completeWhilePaused = await agent.tool(PROGRESS, { status: "complete", summary: "x" });
  assert.equal(textOf(completeWhilePaused), "Não existe objetivo ativo nesta sessão; não alterei estado.");

  await agent.command("studio-goal", "resume");
  const blocked = await agent.tool(PROGRESS, { status: "blocked", summary: "falta a chave " + "x".repeat(600) });
  assert.equal(textOf(blocked), "Objetivo pausado como bloqueado; nenhuma continuação automática será agendada.");
  assert.equal(stored(agent).status, "blocked");
  assert.equal(stored(agent).pauseReason.length, 500);

  await agent.command("studio-goal", "start Y");
  const complete = await agent.tool(PROGRESS, { status: "complete", summary: "pronto", evidence: ["ok"] });
  assert.equal(textOf(complete), "Conclusão declarada pelo modelo e pendente de validação independente no Studio.");
  assert.equal(stored(agent).status, "complete-pending-validation");
  assert.equal(stored(agent).pauseReason, undefined);
});

// A Builder goal as the Builder's own requests would have left it.
const ROSTER = [
  { id: "impl", role: "implementation", model: "m1", thinking: "high" },
  { id: "rev", role: "review", model: "m2" },
];
/** @param {Record<string, unknown>} [builder] @param {Record<string, unknown>} [batch] */
const builderGoal = (builder = {}, batch = {}) => ({
  status: "paused", validators: ["npm test"], parallelTasksUsed: 2,
  builder: { enabled: true, maxRounds: 2, roundsUsed: 1, lastGate: "pending", targetBaseCommit: null, resume: null,
    roster: ROSTER, ...builder },
  parallelBatch: { status: "done", requestedAt: 1, tasks: [{ id: "t1", role: "implementation" }, { id: "t2", role: "review" }],
    taskIds: ["t1", "t2"], waves: [["t1"], ["t2"]], builderRound: 1,
    result: { ok: true, combinedValidation: { status: "passed" }, workers: [
      { taskId: "t1", succeeded: true, outputMode: "changes", skillsLoaded: ["03-backend-api"], skillsMissing: [], assistantReply: "feito" },
      { taskId: "t2", succeeded: true, outputMode: "analysis", skillsLoaded: [], skillsMissing: ["11-reviewer"] },
    ] },
    ...batch },
});

test("a pending Builder batch holds back resume, completion and blocks", async (t) => {
  const { agent } = await goalAgent(t, { goal: builderGoal({}, { status: "pending-host" }) });
  const refused = await agent.tool(PROGRESS, { status: "complete", summary: "x" });
  assert.match(textOf(refused), /^O Studio ainda está executando o lote paralelo\./);
  assert.equal(textOf(await progress(agent)),
    "Checkpoint verificável salvo; o objetivo continua pausado e não haverá continuação automática.");
  await agent.command("studio-goal", "resume");
  assert.equal(agent.texts().at(-1), "Aguarde o Studio confirmar a interrupção dos workers antes de retomar o Builder.");
  await agent.command("studio-goal", "stop");
  assert.equal(agent.texts().at(-1),
    "Parada solicitada; o Studio está interrompendo os workers. A rodada continuará pendente até a confirmação do host.");
});

test("a batch waiting for reconciliation holds back resume", async (t) => {
  const { agent } = await goalAgent(t, { goal: builderGoal({}, { recoveryRequired: true }) });
  await agent.command("studio-goal", "resume");
  assert.equal(agent.texts().at(-1),
    "A rodada do Builder ainda está sendo reconciliada com o journal local. Consulte o status novamente antes de retomar.");
  assert.equal(agent.lastState().status, "paused");
});

test("a Builder goal completes only after review, with evidence and a passing integration", async (t) => {
  /** @type {[Record<string, unknown>, Record<string, unknown>, string[], string | null][]} */
  const cases = [
    [{}, {}, ["ok"], "O Builder ainda não tem aprovação independente explícita (gate atual: pending). Aguarde ou corrija a revisão antes de concluir."],
    [{ lastGate: undefined }, {}, ["ok"], "O Builder ainda não tem aprovação independente explícita (gate atual: pendente). Aguarde ou corrija a revisão antes de concluir."],
    [{ lastGate: "review-passed" }, {}, [], "A conclusão do Builder exige evidências concretas relacionadas aos critérios de aceite."],
    [{ lastGate: "review-passed" }, { result: { ok: true, combinedValidation: { status: "failed" } } }, ["ok"],
      "A validação pós-integração mais recente falhou. Corrija os resultados e rode um novo lote antes de concluir o Builder."],
    [{ lastGate: "review-passed" }, {}, ["ok"], null],
  ];
  for (const [builder, batch, evidence, refusal] of cases) {
    const { agent } = await goalAgent(t, { goal: builderGoal(builder, batch) });
    await agent.command("studio-goal", "resume");
    const answer = await agent.tool(PROGRESS, { status: "complete", summary: "pronto", evidence });
    assert.equal(answer.isError ? textOf(answer) : null, refusal);
  }
});

test("the continuation of a Builder goal carries the round, the roster and the workers' reports", async (t) => {
  const { agent } = await goalAgent(t, { goal: builderGoal() });
  await agent.command("studio-goal", "resume");
  const prompt = agent.messages.at(-1) ?? "";
  assert.ok(prompt.includes("\n\nMODO BUILDER: ciclo 1/2; workers usados 2/18.\n\nGate persistido: pending. Use sempre o roster salvo (implementation:m1:high, review:m2:auto)"));
  assert.ok(prompt.includes("\n\nPARECERES REAIS DO ÚLTIMO LOTE:\n" +
    "- t1 · implementation · implementação · skills carregadas: 03-backend-api\nfeito\n\n" +
    "- t2 · review · análise independente · skills carregadas: nenhuma · skills indisponíveis: 11-reviewer\nSem parecer final informado.\n\nDelegue somente"));
});
