// A chat's goal in the real tarvo window, driven through WebKitWebDriver
// under an X server of its own: the fake agent runs the real goal extension
// on its stand-in API (FAKE_VUND_EXTENSIONS), and a goal's objective holds
// the tool lines its scripted model plays. Start a goal with its budgets,
// pause, resume and stop it; a second one asks for a page (opened by a fake
// desktop browser) and declares itself complete; its validator is stopped
// while it hangs, then passes; a third, without validators, is confirmed by
// hand. Each step leaves a screenshot in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { waitUntil } from "../fixtures/waits.mjs";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";

let root, project, opened, xvfb, driver, s;
const out = shotsFolder("goal");
const page = windowPage(() => s, out);
const { shot, fill, press, chatAction, dismissNotices, newProjectChat } = page;

const status = "return document.querySelector('[data-testid=goal-status]')?.dataset.status";
const inPanel = (testId, text) =>
  `return [...document.querySelectorAll('[data-testid=goal-panel] [data-testid=${testId}]')].some((e) => e.textContent.includes(${JSON.stringify(text)}))`;

// The validator: passes at once, or hangs while the flag file is there.
const CHECK = `import { existsSync } from "node:fs";
if (existsSync("lento.flag")) setInterval(() => {}, 1000);
else console.log("verificação ok");
`;

// A desktop browser of the test's own: it writes down the address it got.
function fakeBrowser() {
  const script = path.join(root, "bin", "navegador-falso");
  write(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`);
  chmodSync(script, 0o755);
  write(
    path.join(root, "xdg-data", "applications", "navegador-falso.desktop"),
    `[Desktop Entry]\nType=Application\nName=Navegador falso\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  write(
    path.join(root, "xdg-config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=navegador-falso.desktop\nx-scheme-handler/https=navegador-falso.desktop\n",
  );
}

async function startGoal({ objective, validators = "", max = "3", minutes = "10" }) {
  if (await s.execute("return !!document.querySelector('[data-testid=goal-new]')")) await press("[data-testid=goal-new]");
  await fill("[data-testid=goal-objective-input]", objective);
  await fill("[data-testid=goal-criteria-input]", "O resultado pode ser conferido.");
  await fill("[data-testid=goal-validators-input]", validators);
  await fill("[data-testid=goal-max-input]", max);
  await fill("[data-testid=goal-minutes-input]", minutes);
  await press("[data-testid=goal-start]");
}

async function act(action, { confirm = false } = {}) {
  await press(`[data-testid=goal-${action}]`);
  if (confirm) await s.click("[data-testid=dialog-confirm]");
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-goal-"));
  project = path.join(root, "projeto-objetivo");
  opened = path.join(root, "abertas.txt");
  mkdirSync(project);
  writeFileSync(path.join(project, "check.mjs"), CHECK);
  fakeBrowser();
  xvfb = await startXvfb();
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, extra: { FAKE_VUND_EXTENSIONS: "1" } }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("a goal in the chat", { timeout: 240000 }, async (t) => {
  await t.test("opens the goal panel of a new project's chat", async () => {
    s = await openWindow(driver);
    await newProjectChat("Objetivos", project);
    await chatAction("open-goal");
    await s.until(`${status} === 'idle'`, { what: "the extension's report of no goal" });
    await s.waitFor("[data-testid=goal-form]");
    await shot("sem-objetivo");
  });

  await t.test("starts a goal with its budgets, pauses, resumes and stops it", async () => {
    await startGoal({ objective: "Revisar a documentação do projeto" });
    await s.until(`${status} === 'active'`, { what: "the goal to start" });
    await s.until(inPanel("goal-continuations", "0 de 3"));
    await s.until(inPanel("goal-time", "de 10 min"));
    await shot("ativo");
    await act("pause");
    await s.until(`${status} === 'paused'`, { what: "the pause" });
    await s.until(inPanel("goal-reason", "Pausado pelo usuário"));
    await shot("pausado");
    await act("resume");
    await s.until(`${status} === 'active'`, { what: "the resume" });
    await act("stop", { confirm: true });
    await s.until(`${status} === 'stopped'`, { what: "the stop" });
    await shot("parado");
  });

  await t.test("a goal opens a page and declares itself complete", async () => {
    await dismissNotices();
    writeFileSync(path.join(project, "lento.flag"), "");
    const objective = [
      "Publicar a página inicial",
      '@tool tarvo_open_browser {"url":"http://localhost:5173"}',
      '@tool vund_studio_goal_progress {"status":"complete","summary":"Página publicada e conferida.","evidence":["node check.mjs passou"]}',
    ].join("\n");
    await startGoal({ objective, validators: "node check.mjs" });
    await s.until(`${status} === 'complete-pending-validation'`, { what: "the model's completion" });
    await s.until(inPanel("goal-checkpoint", "Página publicada e conferida."));
    await s.until("return document.querySelector('[data-testid=goal-page]')?.dataset.outcome === 'opened'", { what: "the page to open" });
    // The page says "opened" once the opener is started; the fake browser it
    // starts writes its line after that.
    await waitUntil(() => existsSync(opened) && readFileSync(opened, "utf8").endsWith("\n"), "the fake browser's line");
    assert.equal(readFileSync(opened, "utf8"), "http://127.0.0.1:5173/\n");
    await s.until("return document.querySelector('[data-testid=item-tool] .tool-name')?.textContent === 'tarvo_open_browser'", { what: "the tool run in the chat" });
    await shot("concluido");
  });

  await t.test("stops a hanging validation, then validates", async () => {
    await dismissNotices();
    await act("validate");
    await s.until(`${status} === 'validation-running'`, { what: "the validation to start" });
    await shot("validando");
    await act("stop-validation");
    await s.until(`${status} === 'validation-failed'`, { what: "the validation to stop" });
    await s.until(inPanel("goal-result", "interrompido"));
    await s.until(inPanel("goal-reason", "Validação interrompida pelo usuário"));
    await shot("validacao-interrompida");
    rmSync(path.join(project, "lento.flag"));
    await act("validate");
    await s.until(`${status} === 'validated'`, { what: "the validation to pass" });
    await s.until(inPanel("goal-result", "passou"));
    await s.waitFor("[data-testid=goal-fingerprint]");
    await s.execute("document.querySelector('[data-testid=goal-result] details').open = true; return 1");
    await s.until(inPanel("goal-result", "verificação ok"));
    await shot("validado");
  });

  await t.test("a goal without validators is confirmed by hand", async () => {
    await dismissNotices();
    const objective = ["Ajustar o texto do rodapé", '@tool vund_studio_goal_progress {"status":"complete","summary":"Rodapé ajustado.","evidence":["revisado"]}'].join("\n");
    await startGoal({ objective });
    await s.until(`${status} === 'complete-pending-validation'`, { what: "the second completion" });
    await act("confirm-manual", { confirm: true });
    await s.until(`${status} === 'manual-confirmed'`, { what: "the manual confirmation" });
    await press("[data-testid=goal-close]");
    await s.until("return document.querySelector('[data-testid=goal-bar] [data-testid=goal-status]')?.dataset.status === 'manual-confirmed'");
    assert.equal(existsSync(path.join(project, "lento.flag")), false);
    await shot("confirmado");
  });
});
