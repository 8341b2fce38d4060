// The project's quality page in the real tarvo window: approve two of the
// project's package.json scripts as checks, run them (the fake npm of
// tests/fixtures/quality runs each script with sh) and see each status with
// its output; then measure with the fake virtual environment after the
// explicit confirmation, a first time (the baselines are stored) and a
// second time (the differences show). Each step leaves a screenshot in
// TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { waitUntil } from "../fixtures/waits.mjs";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "../fixtures/quality");
const python = path.join(fixtures, "venv", "bin", "python");
const out = shotsFolder("quality");

let root, project, xvfb, driver, s;
const { shot, dismissNotices, chatAction, newProjectChat } = windowPage(() => s, out);

// The contrast of the failed check's "falhou" against the panel it is
// drawn on, as the window paints it.
const failedContrast = `
  const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number);
  const lum = ([r, g, b]) => { const f = (v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
  const label = document.querySelector('[data-testid=quality-result][data-name=test] .quality-status.failed');
  let back = label;
  while (back && getComputedStyle(back).backgroundColor.replace(/\\s/g, "").match(/rgba\\(.*,0\\)$|transparent/)) back = back.parentElement;
  const [a, b] = [lum(rgb(getComputedStyle(label).color)), lum(rgb(getComputedStyle(back ?? document.body).backgroundColor))];
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);`;

const resultStatus = (name) => `return document.querySelector('[data-testid=quality-result][data-name="${name}"]')?.dataset.status`;

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-quality-"));
  project = path.join(root, "projeto");
  mkdirSync(project);
  writeFileSync(
    path.join(project, "package.json"),
    JSON.stringify({ scripts: { lint: "printf 'lint ok'", test: "echo 'dois testes falharam' >&2; exit 3", build: "true" } }),
  );
  xvfb = await startXvfb();
  driver = await startDriver({
    env: windowEnvironment({
      display: xvfb.display,
      root,
      bin: [fixtures],
      extra: {
        FAKE_CRAPPER_EDN: "{:entries [{:crap 12.5} {:crap 30}]}",
        FAKE_CRAPPER_PROOF: "verified",
        FAKE_DRYER_EDN: "{:candidates [1 2 3 4]}",
        FAKE_MUTATOR_EDN: "{:forms [{:killed 6 :survived 2}]}",
      },
    }),
  });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("the quality page in the real window", { timeout: 280000 }, async (t) => {
  await t.test("opens the project's chat and its quality panel", async () => {
    s = await openWindow(driver);
    await newProjectChat("Qualidade", project);
    await dismissNotices();
    // The side panel opens on the project's files; its tabs lead to quality.
    await chatAction("open-files");
    await s.click("[data-testid=panel-quality]");
    await s.waitFor("[data-testid=quality-check][data-name=test]");
    const offered = await s.execute("return [...document.querySelectorAll('[data-testid=quality-check]')].map((e) => e.dataset.name)");
    assert.deepEqual(offered, ["lint", "test"]);
    await shot("scripts-oferecidos");
  });

  await t.test("approves the checks and runs them", async () => {
    await s.click("[data-testid=quality-check][data-name=lint]");
    await s.click("[data-testid=quality-check][data-name=test]");
    await s.click("[data-testid=quality-enabled]");
    await s.click("[data-testid=quality-save]");
    const approvals = path.join(root, "data", "quality");
    await waitUntil(() => existsSync(approvals) && readdirSync(approvals).some((f) => f.endsWith(".json")), "the approval file");
    await s.until("return document.querySelector('[data-testid=quality-run]')?.disabled === false", { what: "the saved approval" });
    await s.click("[data-testid=quality-run]");
    await s.until(`${resultStatus("test")} === 'failed'`, { what: "the failed check" });
    assert.equal(await s.execute(resultStatus("lint")), "passed");
    // The page's own lead line, with the native text beneath it as it came.
    await s.until(has("[data-testid=quality-result][data-name=test] [data-testid=quality-lead]", "A verificação terminou com erro."));
    await s.until(has("[data-testid=quality-result][data-name=test] .quality-details", "Código de saída: Some(3)."));
    await s.until(has("[data-testid=quality-result][data-name=test]", "dois testes falharam"));
    assert.equal(readdirSync(approvals).filter((f) => f.endsWith(".json")).length, 1);
    await shot("verificacoes");
  });

  await t.test("a failed check reads at 4.5:1 or more in both themes", async () => {
    for (const theme of ["dark", "light"]) {
      await s.execute("document.documentElement.dataset.theme = arguments[0]; return 1", theme);
      const ratio = await s.execute(failedContrast);
      assert.ok(ratio >= 4.5, `"falhou" in the ${theme} theme: ${ratio.toFixed(2)}:1`);
      await shot(`falhou-${theme === "dark" ? "escuro" : "claro"}`);
    }
    await s.execute("delete document.documentElement.dataset.theme; return 1");
  });

  await t.test("measures after the confirmation, then compares", async () => {
    await s.type("[data-testid=quality-python]", python);
    await s.click("[data-testid=quality-metrics-run]");
    await s.waitFor("[data-testid=dialog-confirm]");
    await shot("confirmacao");
    await s.click("[data-testid=dialog-confirm]");
    await s.until("return document.querySelectorAll('[data-testid=quality-metric][data-status=passed]').length === 3", {
      what: "three measured values",
      timeoutMs: 60000,
    });
    await s.until(has("[data-testid=quality-metric][data-kind=duplication]", "Primeira medição"));
    await shot("primeira-medicao");
    await s.click("[data-testid=quality-metrics-run]");
    await s.waitFor("[data-testid=dialog-confirm]");
    await s.click("[data-testid=dialog-confirm]");
    await s.until(has("[data-testid=quality-metric][data-kind=mutation] [data-testid=quality-delta]", "diferença 0"), {
      what: "the second run's differences",
      timeoutMs: 60000,
    });
    await shot("comparacao");
  });

  await t.test("an approval ticked and not saved stays with its project through another project's session", async () => {
    const lint = "return document.querySelector('[data-testid=quality-check][data-name=lint]')?.checked";
    await s.click("[data-testid=quality-check][data-name=lint]");
    assert.equal(await s.execute(lint), false);
    const here = await s.execute("return document.querySelector('[data-testid=session].active').dataset.sessionId");
    // Opens the session `here` (or the other one, when `away`).
    const open = (away) =>
      s.execute("[...document.querySelectorAll('[data-testid=session]')].find((e) => (e.dataset.sessionId === arguments[0]) !== arguments[1]).querySelector('.session-open').click(); return 1", here, away);
    await open(true);
    await s.until(has("[data-testid=quality-panel]", "não oferece scripts aprováveis"), { what: "the other project's quality panel" });
    assert.equal(await s.execute("return window.__TARVO_UNSAVED__()"), `a aprovação das verificações de qualidade de ${project}`);
    await open(false);
    await s.waitFor("[data-testid=quality-check][data-name=lint]");
    assert.equal(await s.execute(lint), false);
    await shot("aprovacao-mantida");
    await s.click("[data-testid=quality-check][data-name=lint]");
    assert.equal(await s.execute("return window.__TARVO_UNSAVED__()"), "");
  });
});
