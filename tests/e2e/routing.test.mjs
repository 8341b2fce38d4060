// The routing page in the real tarvo window: the local Vovo classifier set
// up through the fake npm and fake Vovo package of tests/fixtures/vovo (its
// progress shown as it comes; once it reads ready the bar is gone and
// installing is no longer the main action), a local classification, and
// what needs the OpenRouter key (the remote decider, its test, the rankings'
// download, the key's Save) off with its reason: the key's store exists only
// on Windows. Each step leaves a screenshot in
// TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

const vovoFixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), "../fixtures/vovo");

let root, xvfb, driver, s;
const out = shotsFolder("routing");
const { shot, managerTab } = windowPage(() => s, out);

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-routing-"));
  xvfb = await startXvfb();
  driver = await startDriver({
    env: windowEnvironment({
      display: xvfb.display,
      root,
      extra: {
        npm_execpath: path.join(vovoFixtures, "npm-cli.js"),
        // The fake package reports a slow download, so that the page shows it.
        FAKE_VOVO_PROGRESS: JSON.stringify([{ file: "multilingual/model.onnx", received: 1, total: 4 }]),
        TARVO_OPENROUTER_URL: "http://127.0.0.1:9",
      },
    }),
  });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("model routing in the real window", { timeout: 240000 }, async (t) => {
  s = await openWindow(driver);
  await s.click("[data-testid=open-manager]");
  await managerTab("routing");

  await t.test("sets up the local classifier with its progress", async () => {
    await s.until(has("[data-testid=vovo-state]", "Não instalado"), { what: "nothing installed yet" });
    await s.until(has("[data-testid=rankings-age]", "Rankings ainda não baixados"), { what: "no rankings" });
    await s.until(has("[data-testid=router-key-state]", "Nenhuma chave cadastrada"), { what: "no key" });
    await shot("roteamento-inicial");
    await s.click("[data-testid=vovo-install]");
    await s.until("return document.querySelector('[data-testid=vovo-state]')?.dataset.ready === 'true'", { what: "the classifier ready", timeoutMs: 120000 });
    await s.until("const p = document.querySelector('[data-testid=vovo-progress]'); return p?.dataset.stage === 'model-download' && p.dataset.status === 'completed'", { what: "the last progress event" });
    await s.until(has("[data-testid=vovo-progress]", "Vovo pronto para classificar localmente"), { what: "the ready message" });
    // Ready: the bar is gone, the line says done, and installing again is no longer the main action.
    await s.until("return document.querySelector('[data-testid=vovo-progress]')?.dataset.done === 'true'", { what: "the set-up done" });
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=vovo-progress] progress').length"), 0, "no bar once ready");
    assert.equal(await s.execute("return document.querySelector('[data-testid=vovo-install]').classList.contains('primary')"), false);
    const log = path.join(root, "xdg-data", "com.darvel.vundstudio", "vovo-router", "progress.events.jsonl");
    assert.ok(existsSync(log), "the progress log in the local-data folder");
    await shot("vovo-pronto");
  });

  await t.test("classifies locally", async () => {
    await s.click("[data-testid=router-mode-vovo]");
    await s.type("[data-testid=router-prompt]", "refatore o parser de configuração");
    await s.click("[data-testid=router-classify]");
    await s.until("return document.querySelector('[data-testid=router-decision]')?.dataset.source === 'vovo-local'", { what: "a local decision", timeoutMs: 60000 });
    await s.until(has("[data-testid=router-decision]", "padrão, confiança 80%, categoria coding"), { what: "the decision's line" });
    await shot("decisao-local");
  });

  await t.test("what needs the OpenRouter key is off here, with the reason, and the key cannot be saved here", async () => {
    // No key, and its protected store exists only on Windows: the Jev
    // decider, its connection test and the rankings' download are off.
    await s.until(has("[data-testid=router-needs-key]", "Precisa da chave OpenRouter"), { what: "the decider's reason" });
    assert.deepEqual(
      await s.execute("const j = document.querySelector('[data-testid=router-mode-jev]'), r = document.querySelector('[data-testid=rankings-refresh]'); return [j.disabled, j.getAttribute('aria-describedby'), r.disabled, r.getAttribute('aria-describedby')]"),
      [true, "router-needs-key", true, "rankings-needs-key"],
    );
    assert.match(await s.text("[data-testid=rankings-needs-key]"), /só pode ser guardada no Windows/);
    await s.until(has("[data-testid=router-key-reason]", "O armazenamento protegido da chave existe só no Windows"), { what: "the key's reason" });
    assert.deepEqual(
      await s.execute("const b = document.querySelector('[data-testid=router-key-save]'); return [b.disabled, b.getAttribute('aria-describedby'), document.querySelector('[data-testid=router-key-input]').disabled]"),
      [true, "router-key-reason", true],
    );
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=router-error], [data-testid=rankings-error]').length"), 0, "no red answer for what cannot work");
    for (const theme of ["dark", "light"]) {
      await s.execute("document.documentElement.dataset.theme = arguments[0]; return 1", theme);
      await shot(`chave-e-rankings-${theme === "dark" ? "escuro" : "claro"}`);
    }
    await s.execute("delete document.documentElement.dataset.theme; return 1");
  });
});
