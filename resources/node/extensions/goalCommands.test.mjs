// @ts-check
// The studio-goal command on the `zevo` stand-in: its argument rules, the
// lifecycle sub-commands, idempotent retries across agent restarts,
// restoration, and validation with real node scripts as validators.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { setTimeout as delay } from "node:timers/promises";

import { createAgent } from "../../../tests/fixtures/zevo/harness.mjs";
import { extension, goalAgent, GOAL_ENTRY, stored, tempProject } from "../../../tests/fixtures/zevo/goals.mjs";
import { parseStudioGoalArgs, readStartOptions, RETRY_TEXT, UNKNOWN_ACTION_TEXT } from "./goalCommands.mjs";
import { decodeBase64Option } from "./goalOptions.mjs";
import { GoalRuntime } from "./goalState.mjs";

/** @param {string} text */
const b64 = (text) => Buffer.from(text, "utf8").toString("base64");
/** @param {string} text */
const b64url = (text) => Buffer.from(text, "utf8").toString("base64url");

test("the argument: sub-command, words, options anywhere and the idempotency key", () => {
  /** @type {[string, any][]} */
  const cases = [
    ["", { action: "status", argument: "", idem: null }],
    ["   pause   ", { action: "pause", argument: "", idem: null }],
    ["start  fazer   X --idem=k-1_A  agora", { action: "start", argument: "fazer X agora", idem: "k-1_A" }],
    ["pause --idem=a --idem=b", { action: "pause", argument: "", idem: "a" }],
    ["pause --idem=" + "k".repeat(129), { action: "pause", argument: "", idem: null }],
    ["pause --idem=bad!", { action: "pause", argument: "", idem: null }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseStudioGoalArgs(text), expected, text);
});

test("base64 options take both alphabets, with or without padding", () => {
  const text = "Olá >>> ??? ~~~ ação";
  assert.equal(decodeBase64Option(b64(text)), text);
  assert.equal(decodeBase64Option(b64url(text)), text);
  assert.equal(decodeBase64Option(b64("ab")), "ab");
  assert.equal(decodeBase64Option(b64("ab").replace(/=+$/, "")), "ab");
  for (const bad of ["a!b", "abcde", "ab=c", null]) assert.equal(decodeBase64Option(bad), null, String(bad));
});

test("start options: budgets clamped, first occurrence counts, plain objective keeps other words", () => {
  /** @type {[string, any][]} */
  const cases = [
    ["X", { maxContinuations: 4, maxDurationSeconds: 1800, objective: "X" }],
    ["--max=0 --max-time=30 X", { maxContinuations: 1, maxDurationSeconds: 60, objective: "X" }],
    ["X --max=99 --max-time=9999", { maxContinuations: 8, maxDurationSeconds: 7200, objective: "X" }],
    ["--max-continuations=3 --max=5 X", { maxContinuations: 3, maxDurationSeconds: 1800, objective: "X" }],
    ["--max=abc --max-time=1.5 X", { maxContinuations: 4, maxDurationSeconds: 1800, objective: "X" }],
    ["--criteria64=YQ X", { maxContinuations: 4, maxDurationSeconds: 1800, objective: "--criteria64=YQ X" }],
    [`--objective64=${b64url("  Objetivo ")} texto`, { maxContinuations: 4, maxDurationSeconds: 1800, objective: "Objetivo" }],
    [`--objective64=${b64("   ")} texto`, { maxContinuations: 4, maxDurationSeconds: 1800, objective: `--objective64=${b64("   ")} texto` }],
  ];
  for (const [argument, expected] of cases) {
    const { maxContinuations, maxDurationSeconds, objective } = readStartOptions(argument);
    assert.deepEqual({ maxContinuations, maxDurationSeconds, objective }, expected, argument);
  }
  assert.equal(readStartOptions("x".repeat(9000)).objective.length, 8000);
});

test("start stores the goal, notifies the state and sends the initial prompt", async (t) => {
  const { agent, dir } = await goalAgent(t);
  const from = agent.notes.length;
  await agent.command("studio-goal", `start --max=0 --max-time=30 --criteria64=${b64("Testes passam")} ` +
    `--validators64=${b64url("# checagens\nnpm test\nNODE.EXE --test")} Fazer X`);
  const goal = stored(agent);
  assert.deepEqual(agent.lastState(), goal);
  assert.match(goal.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(
    [goal.status, goal.objective, goal.criteria, goal.cwd, goal.validators, goal.maxContinuations, goal.maxDurationSeconds, goal.maxDelegations],
    ["active", `--criteria64=${b64("Testes passam")} --validators64=${b64url("# checagens\nnpm test\nNODE.EXE --test")} Fazer X`,
      "Testes passam", dir, ["npm test", "NODE.EXE --test"], 1, 60, 2]);
  assert.deepEqual(agent.texts(from), ["Objetivo iniciado. O Vund continuará automaticamente dentro do limite configurado."]);
  assert.equal(agent.messages.length, 1);
  assert.ok(agent.messages[0].startsWith("Este é um objetivo persistente do Vund Studio."));
  assert.ok(agent.messages[0].includes("\n\nCRITÉRIOS DE ACEITE:\nTestes passam\n\nVALIDAÇÃO INDEPENDENTE CONFIGURADA:\n- npm test\n- NODE.EXE --test\nO Studio executará esses comandos apenas quando o usuário confirmar na interface.\n\nLimite: até 1 continuações automáticas depois deste turno inicial.\n\nOrçamento de tempo ativo: 1 minutos."));
});

test("start refusals store nothing", async (t) => {
  const { agent } = await goalAgent(t);
  const cases = [
    ["start", "Uso: /studio-goal start <objetivo> [--max=1..8] [--max-time=60..7200]"],
    ["start --max=3", "Uso: /studio-goal start <objetivo> [--max=1..8] [--max-time=60..7200]"],
    [`start --validators64=${b64("# c\nnpm test && x")} X`,
      "Comando 1 contém metacaracteres, aspas ou argumentos não permitidos. Use um comando simples por linha, sem pipes, encadeamento ou redirecionamento."],
    [`start --validators64=${b64("python -c x")} X`,
      "Executável não permitido no verificador: python. Permitidos: npm, pnpm, yarn, bun, node, cargo, go, pytest, vitest, tsc, dotnet."],
    [`start --validators64=${b64("node -p 1")} X`, "O verificador não aceita execução inline; use um script de teste versionado no projeto."],
    [`start --builder64=${b64("{}")} X`, "Configuração do Builder inválida."],
    [`start --builder64=${b64("{")} X`, "Não consegui ler a configuração do Builder."],
  ];
  for (const [args, text] of cases) {
    await agent.command("studio-goal", args);
    assert.deepEqual(agent.notes.at(-1), { text, level: "warning" }, args);
  }
  assert.equal(stored(agent), undefined);
});

test("a goal is replaced unless it is active", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start A");
  const first = stored(agent).id;
  await agent.command("studio-goal", "start B");
  assert.equal(agent.texts().at(-1), "Já existe um objetivo ativo nesta sessão. Pause ou pare antes de iniciar outro.");
  assert.equal(agent.lastState().id, first);
  await agent.command("studio-goal", "pause");
  await agent.command("studio-goal", "start B");
  assert.notEqual(stored(agent).id, first);
  assert.equal(stored(agent).objective, "B");
});

test("pause, resume and stop, with their refusals", async (t) => {
  const { agent } = await goalAgent(t);
  /** @type {[string, string | null, any][]} */
  const steps = [
    ["", null, { schema: 1, status: "idle" }],
    ["pause", "Não há objetivo ativo para pausar.", { schema: 1, status: "idle" }],
    ["resume", "Só é possível retomar um objetivo pausado.", { schema: 1, status: "idle" }],
    ["stop", "Não há objetivo em andamento para parar.", { schema: 1, status: "idle" }],
    ["start X", "Objetivo iniciado. O Vund continuará automaticamente dentro do limite configurado.", "active"],
    ["resume", "Só é possível retomar um objetivo pausado.", "active"],
    ["pause", "Objetivo pausado. A execução atual pode terminar; nenhuma nova continuação será agendada.", "paused"],
    ["resume", null, "active"],
    ["stop", "Objetivo parado. O histórico e os arquivos do projeto foram preservados.", "stopped"],
    ["stop", "Não há objetivo em andamento para parar.", "stopped"],
    ["validate", "Só é possível validar um objetivo que o modelo declarou concluído.", "stopped"],
    ["confirm-manual", "A revisão manual só pode ser confirmada após o modelo declarar a conclusão e antes de outra decisão final.", "stopped"],
    ["stop-validation", "Não há validação independente em execução.", "stopped"],
    ["parallel start --tasks64=W10", "Só é possível pedir workers paralelos com um objetivo ativo.", "stopped"],
    ["parallel", "Uso: /studio-goal parallel start|result ...", "stopped"],
    ["program start p --objective64=eA", 'programa "p" não encontrado. Importe-o primeiro pela aba Pipelines.', "stopped"],
    ["constructor", UNKNOWN_ACTION_TEXT, "stopped"],
  ];
  for (const [args, text, state] of steps) {
    const from = agent.notes.length;
    await agent.command("studio-goal", args);
    assert.deepEqual(agent.texts(from), text ? [text] : [], args);
    const last = agent.lastState();
    if (typeof state === "string") assert.equal(last.status, state, args);
    else assert.deepEqual(last, state, args);
  }
  assert.equal(stored(agent).pauseReason, "Parado pelo usuário");
  // resume sent the continuation prompt; the count of continuations is unchanged.
  assert.equal(agent.messages.length, 2);
  assert.ok(agent.messages[1].startsWith("Continue o objetivo ativo abaixo."));
  assert.ok(agent.messages[1].includes("\n\nContinuação 0/4.\n\n"));
});

test("a retried request is answered once, also after the agent restarts", async (t) => {
  const { agent } = await goalAgent(t);
  await agent.command("studio-goal", "start X --idem=req-1");
  await agent.command("studio-goal", "pause --idem=req-2");
  const count = agent.entries.length;
  for (const args of ["pause --idem=req-2", "start Y --idem=req-1"]) {
    const from = agent.notes.length;
    await agent.command("studio-goal", args);
    assert.deepEqual(agent.notes.slice(from).map((n) => n.level), ["info", "info"]);
    assert.deepEqual(agent.texts(from), [RETRY_TEXT]);
  }
  assert.equal(agent.entries.length, count);
  assert.equal(stored(agent).idempotencyKeys.length, 2);

  await agent.restart(extension);
  const from = agent.notes.length;
  await agent.command("studio-goal", "pause --idem=req-2");
  assert.deepEqual(agent.texts(from), [RETRY_TEXT]);
  assert.equal(agent.entries.length, count);
  assert.equal(stored(agent).objective, "X");
});

test("at most 512 idempotency digests are remembered, the oldest dropped", () => {
  const rt = new GoalRuntime({});
  for (let i = 0; i < 513; i++) assert.equal(rt.rememberKey(`k${i}`), true);
  assert.equal(rt.digests.length, 512);
  assert.equal(rt.rememberKey("k512"), false);
  assert.equal(rt.rememberKey("k0"), true, "the oldest was forgotten");
  assert.match(rt.digests[0], /^[0-9a-f]{32}$/);
});

test("a goal restored active is paused with its reason, its time counted", async (t) => {
  const now = Date.now();
  const { agent } = await goalAgent(t, {
    goal: { status: "active", elapsedSeconds: 10, activeSince: now - 5_000, updatedAt: now - 5_000,
      idempotencyKeys: ["0".repeat(32), "not-a-digest", "f".repeat(32)] },
  });
  const goal = stored(agent);
  assert.equal(goal.status, "paused");
  assert.equal(goal.pauseReason, "Retomada pendente de reconciliação após reconexão. Revise o checkpoint e pressione Continuar.");
  assert.ok(goal.elapsedSeconds >= 15 && goal.elapsedSeconds < 20, String(goal.elapsedSeconds));
  assert.equal(goal.activeSince, undefined);
  assert.deepEqual(goal.idempotencyKeys, ["0".repeat(32), "f".repeat(32)]);
  assert.deepEqual(agent.lastState(), goal);

  await agent.command("studio-goal", "resume");
  await agent.emit("session_branch", {});
  assert.equal(stored(agent).pauseReason, "Objetivo pausado ao abrir um fork. Revise o checkpoint antes de continuar.");
});

test("a validation cut short by a restart is failed with its reason", async (t) => {
  const { agent } = await goalAgent(t, {
    goal: { status: "validation-running", validators: ["npm test"], validation: { status: "running", cwd: "/x", startedAt: 5 } },
  });
  const goal = stored(agent);
  assert.equal(goal.status, "validation-failed");
  assert.equal(goal.pauseReason, "A validação foi interrompida por encerramento da sessão.");
  assert.deepEqual({ ...goal.validation, finishedAt: 0 }, { status: "failed", cwd: "/x", startedAt: 5, finishedAt: 0,
    error: "A sessão foi encerrada durante a validação; confira o resultado parcial e execute novamente." });
});

test("entries that are not goal snapshots are passed over", async (t) => {
  const { agent } = await goalAgent(t, {
    goal: { status: "paused", objective: "válido" },
    entries: [],
  });
  agent.entries.push({ type: "custom", customType: GOAL_ENTRY, data: { schema: 2, id: "x", objective: "y" } });
  agent.entries.push({ type: "custom", customType: "other", data: { schema: 1, id: "x", objective: "y" } });
  await agent.restart(extension);
  assert.equal(agent.lastState().objective, "válido");
});

// --------------------------------------------------------------- validation

/** A goal declared complete, with `validators`, in project `dir`. */
async function completedGoal(/** @type {any} */ t, /** @type {string} */ validators, /** @type {Record<string,string>} */ files) {
  const { agent, dir } = await goalAgent(t);
  for (const [name, content] of Object.entries(files)) writeFileSync(join(dir, name), content);
  await agent.command("studio-goal", `start --validators64=${b64(validators)} X`);
  await agent.tool("vund_studio_goal_progress", { status: "complete", summary: "pronto" });
  assert.equal(stored(agent).status, "complete-pending-validation");
  return { agent, dir };
}

test("passing validators give a validated goal with a fingerprint; a new file makes it stale", async (t) => {
  const { agent, dir } = await completedGoal(t, "node ok.mjs\nnode ok.mjs", { "ok.mjs": "console.log('ok')" });
  const from = agent.notes.length;
  await agent.command("studio-goal", "validate");
  const goal = stored(agent);
  assert.equal(goal.status, "validated");
  assert.equal(goal.pauseReason, undefined);
  assert.deepEqual([goal.validation.status, goal.validation.passed, goal.validation.cwd, goal.validation.results.length],
    ["passed", true, dir, 2]);
  assert.deepEqual([goal.validation.workspaceFingerprint.algorithm, goal.validation.workspaceFingerprint.files], ["sha256", 1]);
  assert.deepEqual(agent.texts(from), ["Validação independente concluída: comandos aprovados e estado do workspace registrado."]);
  const states = agent.notes.slice(from).filter((n) => n.text.startsWith("VUND_STUDIO_GOAL_STATE:")).map((n) => JSON.parse(n.text.slice(23)).status);
  assert.deepEqual(states, ["validation-running", "validated"]);

  mkdirSync(join(dir, "empty"));
  await agent.command("studio-goal", "status");
  assert.equal(agent.lastState().status, "validated");

  writeFileSync(join(dir, "novo.txt"), "n");
  await agent.command("studio-goal", "status");
  const stale = stored(agent);
  const reason = "Os arquivos do projeto mudaram desde a validação. Execute os validadores novamente antes de considerar o objetivo pronto.";
  assert.deepEqual([stale.status, stale.pauseReason, stale.validation.status, stale.validation.passed, stale.validation.error],
    ["validation-stale", reason, "stale", false, reason]);
});

test("a link in the project leaves a passing run unverified", async (t) => {
  const { agent, dir } = await completedGoal(t, "node ok.mjs", { "ok.mjs": "" });
  symlinkSync(join(dir, "ok.mjs"), join(dir, "link.mjs"));
  await agent.command("studio-goal", "validate");
  const text = "Os comandos passaram, mas o Studio não conseguiu registrar o estado dos arquivos: Não foi possível provar o workspace: link simbólico não suportado em link.mjs.";
  const goal = stored(agent);
  assert.deepEqual([goal.status, goal.validation.status, goal.validation.passed, goal.validation.error, goal.pauseReason],
    ["validation-failed", "failed", true, text, text]);
  assert.deepEqual(agent.notes.at(-1), { text, level: "warning" });
});

test("a first command exiting 2 stops the run and fails the validation", async (t) => {
  const { agent, dir } = await completedGoal(t, "node two.mjs\nnode mark.mjs",
    { "two.mjs": "process.exit(2)", "mark.mjs": "import { writeFileSync } from 'node:fs'; writeFileSync('ran', '')" });
  await agent.command("studio-goal", "validate");
  const goal = stored(agent);
  assert.equal(goal.status, "validation-failed");
  assert.deepEqual(goal.validation.results.map((/** @type {any} */ r) => r.exitCode), [2]);
  assert.equal(goal.validation.error, undefined);
  assert.equal(goal.pauseReason, "Um ou mais comandos de validação falharam; corrija e execute a validação novamente.");
  assert.equal(agent.texts().at(-1), "Validação independente falhou. Consulte os comandos e resultados registrados no painel.");
  assert.equal(existsSync(join(dir, "ran")), false);
});

test("stop-validation kills the validator and the sleeping child it started", async (t) => {
  const { agent, dir } = await completedGoal(t, "node sleeper.mjs", {
    "sleeper.mjs": "import { spawn } from 'node:child_process'; import { writeFileSync } from 'node:fs';\n" +
      "const c = spawn(process.execPath, ['child.mjs'], { stdio: 'ignore' });\n" +
      "writeFileSync('pids', process.pid + ' ' + c.pid); setInterval(() => {}, 1000);",
    "child.mjs": "setInterval(() => {}, 1000);",
  });
  const validating = agent.command("studio-goal", "validate");
  const pidFile = join(dir, "pids");
  for (let i = 0; i < 500 && !existsSync(pidFile); i++) await delay(10);
  const pids = readFileSync(pidFile, "utf8").split(" ").map(Number);
  assert.equal(agent.lastState().status, "validation-running");
  for (const refused of ["pause", "resume", "stop", "validate", "confirm-manual"]) {
    await agent.command("studio-goal", refused);
    assert.equal(agent.lastState().status, "validation-running", refused);
  }
  await agent.command("studio-goal", "stop-validation");
  assert.equal(agent.texts().at(-1), "Interrupção solicitada; encerrando o processo de validação e seus descendentes…");
  await validating;
  const goal = stored(agent);
  assert.deepEqual([goal.status, goal.validation.aborted, goal.validation.error, goal.pauseReason],
    ["validation-failed", true, "Validação interrompida pelo usuário.", "Validação interrompida pelo usuário; execute novamente quando quiser."]);
  assert.equal(agent.texts().at(-1), "Validação interrompida; consulte a saída parcial no painel.");
  await delay(50);
  for (const pid of pids) assert.equal(existsSync(`/proc/${pid}`) && !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8")), false);
});

test("validate runs nothing from another folder, even one differing only in case", async (t) => {
  const root = tempProject(t);
  const upper = join(root, "Proj");
  const lower = join(root, "proj");
  mkdirSync(upper);
  mkdirSync(lower);
  const { agent } = await completedGoal(t, "node mark.mjs", {});
  const goal = { ...stored(agent), cwd: upper };
  writeFileSync(join(upper, "mark.mjs"), "import { writeFileSync } from 'node:fs'; writeFileSync('ran', '')");
  const other = createAgent({ cwd: lower, entries: [{ customType: GOAL_ENTRY, data: goal }] });
  await other.start(extension);
  const count = other.entries.length;
  await other.command("studio-goal", "validate");
  assert.deepEqual(other.notes.at(-1),
    { text: "A pasta de trabalho mudou desde o início deste objetivo. Não executei os validadores.", level: "warning" });
  assert.equal(other.entries.length, count);
  assert.equal(existsSync(join(upper, "ran")), false);

  const missing = createAgent({ cwd: upper, entries: [{ customType: GOAL_ENTRY, data: { ...goal, cwd: join(root, "gone") } }] });
  await missing.start(extension);
  await missing.command("studio-goal", "validate");
  assert.match(missing.texts().at(-1) ?? "", /^A pasta de trabalho do objetivo não está acessível; não executei os validadores\. ENOENT/);
});

test("a validator list that no longer parses fails the validation before anything runs", async (t) => {
  const { agent } = await goalAgent(t, { goal: { status: "complete-pending-validation", validators: ["npm test && x"] } });
  await agent.command("studio-goal", "validate");
  const goal = stored(agent);
  const message = "Comando 1 contém metacaracteres, aspas ou argumentos não permitidos. Use um comando simples por linha, sem pipes, encadeamento ou redirecionamento.";
  assert.deepEqual([goal.status, goal.pauseReason, goal.validation.status, goal.validation.error, goal.validation.results],
    ["validation-failed", "A validação independente não pôde ser iniciada.", "failed", message, undefined]);
  assert.equal(agent.texts().at(-1), "Validação independente não iniciada: " + message);
});

test("confirm-manual only for a goal declared complete without validators", async (t) => {
  const { agent } = await goalAgent(t, { goal: { status: "complete-pending-validation", validators: ["npm test"] } });
  await agent.command("studio-goal", "confirm-manual");
  assert.equal(agent.texts().at(-1), "Este objetivo tem validadores independentes configurados. Execute-os em vez de confirmar uma revisão manual.");
  assert.equal(agent.lastState().status, "complete-pending-validation");

  const { agent: plain } = await goalAgent(t, { goal: { status: "complete-pending-validation", pauseReason: "x" } });
  await plain.command("studio-goal", "validate");
  assert.equal(plain.texts().at(-1), "Este objetivo não tem comandos de validação independente configurados.");
  await plain.command("studio-goal", "confirm-manual");
  const goal = stored(plain);
  assert.deepEqual([goal.status, goal.pauseReason], ["manual-confirmed", undefined]);
  assert.equal(plain.texts().at(-1),
    `Revisão manual registrada em ${new Date(goal.manualConfirmedAt).toLocaleString("pt-BR")}. Nenhum validador foi executado.`);
});

test("an empty session folder entry falls back to the process folder", async () => {
  const agent = createAgent({ cwd: "" });
  await agent.start(extension);
  await agent.command("studio-goal", "start X");
  assert.equal(stored(agent).cwd, process.cwd());
});
