// A Builder batch in the real tarvo window, driven through WebKitWebDriver
// under an X server of its own. The fake agent notifies the goal's request
// for a batch (FAKE_VUND_NOTIFY_FILE); the window runs it through the native
// side, whose `node` is the fake of tests/fixtures/builder running the test
// host: one event, then it waits for the cancel flag. The panel shows the
// event live, cancels the batch, shows its receipt and result, and after a
// reload of the page reads them again; the result goes back to the goal. Each step leaves a screenshot in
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
      { id: "a", objective: "Faça a." },
      { id: "b", objective: "Faça b." },
    ],
    taskIds: ["a", "b"],
    waves: [["a", "b"]],
  };
  const notices = path.join(root, "notices.txt");
  writeFileSync(notices, `VUND_STUDIO_PARALLEL_REQUEST:${JSON.stringify(request)}\n`);
  const host = builderHost("wait-cancel");
  xvfb = await startXvfb();
  const extra = { ...host.extra, FAKE_VUND_NOTIFY_FILE: notices };
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, bin: host.bin, extra }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("a Builder batch in the chat", { timeout: 240000 }, async (t) => {
  await t.test("the goal's request runs and its events arrive live", async () => {
    s = await openWindow(driver);
    await newProjectChat("Builder", project);
    await s.type("[data-testid=prompt]", "notificar");
    await s.click("[data-testid=send]");
    await s.waitFor("[data-testid=builder-batch]");
    await s.until("return document.querySelector('[data-testid=builder-events] li')?.textContent.includes('evento 1')", { what: "the host's first event" });
    await s.waitFor("[data-testid=builder-cancel]");
    await shot("em-execucao");
  });

  await t.test("cancel stops the batch; its receipt and result show", async () => {
    await dismissNotices();
    await s.click("[data-testid=builder-cancel]");
    await s.until("return document.querySelector('[data-testid=builder-result]')?.dataset.tone === 'cancelled'", { what: "the cancelled result" });
    await s.until(inBatch("builder-receipt", "Recibo gravado"), { what: "the stored receipt" });
    await s.until(inBatch("builder-result", "Rodada interrompida"));
    // The result went back to the goal (the fake agent echoes the prompt).
    await s.until("return document.querySelector('[data-testid=chat]')?.textContent.includes('--goalId=g_janela')", { what: "the result handed back" });
    await shot("cancelada");
  });

  await t.test("after a reload the batch is read again from the native side", async () => {
    await s.execute("location.reload(); return 1");
    await s.until("return document.documentElement.dataset.ready === '1'", { timeoutMs: 90000, what: "the page to start again" });
    await s.until("return !!document.querySelector('[data-testid=session] .session-open') || !!document.querySelector('[data-testid=chat]')", { what: "the session list" });
    await s.execute("if (!document.querySelector('[data-testid=chat]')) document.querySelector('[data-testid=session] .session-open').click(); return 1");
    await s.waitFor("[data-testid=builder-batch]");
    await s.until("return document.querySelector('[data-testid=builder-events] li')?.textContent.includes('evento 1')", { what: "the events read again" });
    await s.until(inBatch("builder-receipt", "Recibo gravado"));
    await s.until("return document.querySelector('[data-testid=builder-result]')?.dataset.tone === 'cancelled'");
    await shot("recarregada");
  });
});
