// A Builder batch in the real tarvo window, driven through WebKitWebDriver
// under an X server of its own. The fake agent notifies the goal's request
// for a batch of two tasks (FAKE_VUND_NOTIFY_FILE); the window runs it
// through the native side, whose `node` is the fake of tests/fixtures/builder
// running the test host: both tasks start, the first ends, then it waits for
// the cancel flag. The panel shows the tasks and workers as they go (the raw
// events behind a toggle) while the chip says a batch runs, cancels the
// batch, shows its receipt and result, after a reload of the page reads them
// again, and puts the ended batch away with its outcome still at hand; the
// result goes back to the goal. Each step leaves a screenshot in
// TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { builderHost, closeWindow, exe, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

let root, project, xvfb, driver, s;
const out = shotsFolder("builder");
const page = windowPage(() => s, out);
const { shot, dismissNotices, newProjectChat } = page;
const requestedAt = 1765000000000;

const taskState = (id) => `document.querySelector('[data-testid=builder-task][data-task=${id}]')?.dataset.state`;
const chipText = "document.querySelector('[data-testid=status-chip]')?.textContent";
const inBatch = (testId, text) =>
  `return [...document.querySelectorAll('[data-testid=builder-batch] [data-testid=${testId}]')].some((e) => e.textContent.includes(${JSON.stringify(text)}))`;

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-builder-"));
  project = path.join(root, "projeto-builder");
  mkdirSync(project);
  const request = {
    goalId: "g_janela",
    requestedAt,
    cwd: project,
    tasks: [
      { id: "a", objective: "Faça a.", role: "implementation" },
      { id: "b", objective: "Faça b.", role: "review" },
    ],
    taskIds: ["a", "b"],
    waves: [["a", "b"]],
  };
  const notices = path.join(root, "notices.txt");
  writeFileSync(notices, `VUND_STUDIO_PARALLEL_REQUEST:${JSON.stringify(request)}\n`);
  const host = builderHost("two-tasks");
  xvfb = await startXvfb();
  const extra = { ...host.extra, FAKE_VUND_NOTIFY_FILE: notices };
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, bin: host.bin, extra }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("a Builder batch in the chat", { timeout: 240000 }, async (t) => {
  await t.test("the goal's request runs; its two tasks and workers show as they go", async () => {
    s = await openWindow(driver);
    await newProjectChat("Builder", project);
    await s.type("[data-testid=prompt]", "notificar");
    await s.click("[data-testid=send]");
    await s.waitFor("[data-testid=builder-batch]");
    await s.until(`return ${taskState("a")} === 'done' && ${taskState("b")} === 'running'`, { what: "the first task done, the second running" });
    const rows = await s.execute("return [...document.querySelectorAll('[data-testid=builder-task]')].map((r) => [...r.cells].slice(0, 4).map((c) => c.textContent))");
    assert.deepEqual(rows, [
      ["a Faça a.", "Implementação · fake/modelo", "1", "concluída"],
      ["b Faça b.", "Revisão · fake/modelo", "1", "em execução"],
    ]);
    await s.until(inBatch("builder-step", "Iniciando onda com 2 tarefa(s)"), { what: "the batch's step" });
    // The agent's turn is over, the batch is not: the chip says so.
    await s.until(`return ${chipText} === 'Builder em execução'`, { what: "the chip while the batch runs" });
    assert.equal(await s.execute("return document.querySelector('.builder-raw').open"), false, "the raw events behind their toggle");
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=builder-events] li').length"), 7);
    await s.waitFor("[data-testid=builder-cancel]");
    await shot("em-execucao");
  });

  await t.test("cancel stops the batch; its receipt and result show", async () => {
    await dismissNotices();
    await s.click("[data-testid=builder-cancel]");
    await s.until("return document.querySelector('[data-testid=builder-result]')?.dataset.tone === 'cancelled'", { what: "the cancelled result" });
    await s.until(`return ${taskState("b")} === 'cancelled'`, { what: "the second task interrupted" });
    await s.until(inBatch("builder-receipt", "Resultado guardado"), { what: "the stored receipt" });
    await s.until(inBatch("builder-receipt-note", "a rodada nunca roda duas vezes"), { what: "what the receipt means" });
    await s.until(inBatch("builder-result", "Rodada interrompida"));
    // The result went back to the goal (the fake agent echoes the prompt).
    await s.until("return document.querySelector('[data-testid=chat]')?.textContent.includes('--goalId=g_janela')", { what: "the result handed back" });
    await s.until(`return ${chipText} === 'Pronto'`, { what: "the chip once the batch ended" });
    await shot("cancelada");
  });

  await t.test("after a reload the batch is read again from the native side", async () => {
    await s.execute("location.reload(); return 1");
    await s.until("return document.documentElement.dataset.ready === '1'", { timeoutMs: 90000, what: "the page to start again" });
    // The batch's own chat, by its title: which session opens by itself
    // after a reload depends on when each was last marked open.
    const batchChat = "[...document.querySelectorAll('[data-testid=session] .session-open')].find((b) => b.title === 'notificar')";
    await s.until(`return !!${batchChat}`, { what: "the batch's chat in the session list" });
    await s.execute(`${batchChat}.click(); return 1`);
    await s.waitFor("[data-testid=builder-batch]");
    await s.until("return document.querySelectorAll('[data-testid=builder-events] li').length === 8", { what: "the events read again" });
    await s.until(`return ${taskState("a")} === 'done' && ${taskState("b")} === 'cancelled'`, { what: "the tasks read again from the events" });
    await s.until(inBatch("builder-receipt", "Resultado guardado"));
    await s.until("return document.querySelector('[data-testid=builder-result]')?.dataset.tone === 'cancelled'");
    await shot("recarregada");
  });

  await t.test("an ended batch is put away, its outcome still at hand", async () => {
    await s.click("[data-testid=builder-dismiss]");
    await s.until("return !document.querySelector('.builder-panel > .builder-batches')", { what: "the batch put away" });
    await s.until("return document.querySelector('[data-testid=builder-dismissed] summary')?.textContent.includes('1 rodada dispensada')", { what: "the batch listed apart" });
    await shot("dispensada");
    await s.click("[data-testid=builder-dismissed] summary");
    await s.until(inBatch("builder-receipt", "Resultado guardado"), { what: "its receipt still there" });
    await s.until("return document.querySelector('[data-testid=builder-result]')?.dataset.tone === 'cancelled'");
    await shot("dispensada-aberta");
  });
});
