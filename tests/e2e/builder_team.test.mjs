// A Builder team set up in the goal panel of the real tarvo window, driven
// through WebKitWebDriver under an X server of its own. The fake agent runs
// the real goal extension (FAKE_VUND_EXTENSIONS); the team's first round is
// asked for at start, the window relays the request to the native side,
// whose `node` is the fake of tests/fixtures/builder running the test host
// ("builder-pass": every reviewer passed the candidate), and hands the
// result back to the goal, which takes the reviewers' gate and continues.
// Each step leaves a screenshot in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { builderHost, closeWindow, exe, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

let root, project, xvfb, driver, s;
const out = shotsFolder("builder-team");
const page = windowPage(() => s, out);
const { shot, fill, press, chatAction, newProjectChat } = page;

const status = "return document.querySelector('[data-testid=goal-status]')?.dataset.status";

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-builder-team-"));
  project = path.join(root, "projeto-equipe");
  mkdirSync(project);
  const host = builderHost("builder-pass");
  xvfb = await startXvfb();
  const extra = { ...host.extra, FAKE_VUND_EXTENSIONS: "1" };
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, bin: host.bin, extra }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("a Builder team from the goal panel", { timeout: 240000 }, async (t) => {
  await t.test("sets up a team of a writer and two reviewers", async () => {
    s = await openWindow(driver);
    await newProjectChat("Equipe", project);
    await chatAction("open-goal");
    await s.until(`${status} === 'idle'`, { what: "the extension's report of no goal" });
    await fill("[data-testid=goal-objective-input]", "Construir a tela de login");
    await press("[data-testid=builder-team-enabled]");
    await s.waitFor("[data-testid=builder-member]");
    await fill("[data-testid=builder-rounds]", "3");
    await press("[data-testid=builder-member-add]");
    await s.until("return document.querySelectorAll('[data-testid=builder-member]').length === 3");
    await s.execute(`const scope = document.querySelectorAll('[data-testid=builder-member-scope]')[0];
      scope.value = 'src/login'; scope.dispatchEvent(new Event('input', { bubbles: true }));
      const focus = document.querySelectorAll('[data-testid=builder-member-objective]')[2];
      focus.value = 'Teste o login.'; focus.dispatchEvent(new Event('input', { bubbles: true })); return 1`);
    await shot("equipe");
  });

  await t.test("the first round runs at start and its result continues the goal", async () => {
    await press("[data-testid=goal-start]");
    await s.waitFor("[data-testid=builder-batch]");
    await s.until("return document.querySelector('[data-testid=builder-result]')?.dataset.tone === 'ok'", { what: "the round's result" });
    // The goal took the result: its gate comes from the reviewers' receipts.
    await s.until("return document.querySelector('[data-testid=builder-summary]')?.dataset.gate === 'review-passed'", { what: "the goal's gate" });
    await s.until(`${status} === 'active'`, { what: "the goal to continue" });
    await s.until("return document.querySelector('[data-testid=builder-summary]')?.textContent.includes('rodada 1 de 3')");
    await shot("rodada-aprovada");
  });
});
