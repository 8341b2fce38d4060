// The code-map panel in the real window: the map's state for a project
// without a map, a generation started from the panel whose progress shows
// live and which the user cancels, and the project's newest diagram. The
// generator is played by the fake node (tests/fixtures/vexil/node) over the
// engine's stand-in scripts (tests/fixtures/vexil-overlay). Each step leaves
// a screenshot in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { chip, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "../fixtures");
const out = shotsFolder("codemap");

let root, project, xvfb, driver, s;
const { shot, dismissNotices, chatAction } = windowPage(() => s, out);

// The generator reports two phases and a tool call, then waits to be
// cancelled and answers SIGTERM by ending without a "done" of its own.
const GENERATOR = [
  { read_input: true },
  { out: JSON.stringify({ type: "progress", phase: "scan", label: "Lendo o código", described: 0, total: 0, percent: 10 }) },
  { out: JSON.stringify({ type: "log", text: "bash node scan.mjs" }) },
  { out: JSON.stringify({ type: "progress", phase: "structure", label: "Montando a estrutura", described: 0, total: 0, percent: 25 }) },
  { sleep: 120 },
];

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-codemap-"));
  project = path.join(root, "projeto");
  write(path.join(project, "src", "app.ts"), "export const app = 1;\n");
  write(path.join(project, ".archify", "2026-loja", "loja.html"), "<!doctype html><title>Loja</title>\n");
  const bin = path.join(root, "nodebin");
  mkdirSync(bin, { mode: 0o700 });
  copyFileSync(path.join(fixtures, "vexil", "node"), path.join(bin, "node"));
  xvfb = await startXvfb();
  driver = await startDriver({
    env: windowEnvironment({
      display: xvfb.display,
      root,
      bin: [bin],
      extra: {
        TARVO_TEST_VEXIL_ENGINE_OVERLAY: path.join(fixtures, "vexil-overlay"),
        FAKE_NODE_PLAY: JSON.stringify(GENERATOR),
        FAKE_NODE_PLAY_IF: "generate.mjs",
        FAKE_NODE_LOG: path.join(root, "node.log"),
        // A busy machine may take a while to start the fake (a Python script).
        TARVO_TEST_NODE_PROBE_MS: "10000",
      },
    }),
  });
});

after(async () => {
  await s?.screenshot(path.join(out, "99-fim.png")).catch(() => {});
  await s?.close();
  driver?.stop();
  xvfb?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the code map panel in the real window", { timeout: 280000 }, async (t) => {
  await t.test("shows a project without a map and its newest diagram", async () => {
    s = await openWindow(driver);
    await s.click("[data-testid=new-project]");
    await s.type("[data-testid=new-project-name]", "Mapa");
    await s.type("[data-testid=new-project-folder]", project);
    await s.click("[data-testid=new-project-create]");
    await s.until(`${chip} === 'ready'`, { what: "the chat's agent" });
    await dismissNotices();
    await chatAction("open-files");
    await s.click("[data-testid=panel-map]");
    await s.until(has("[data-testid=codemap-headline]", "Este projeto ainda não tem um Orvix."), { what: "the map's state" });
    await s.until(has("[data-testid=codemap-diagram]", ".archify/2026-loja/loja.html"), { what: "the newest diagram" });
    await shot("sem-mapa");
  });

  await t.test("generates with live progress and cancels", async () => {
    await s.click("[data-testid=codemap-generate]");
    await s.until(has("[data-testid=codemap-generation]", "Montando a estrutura"), { what: "the progress" });
    await s.until(has("[data-testid=codemap-log]", "bash node scan.mjs"), { what: "the tool call" });
    await shot("gerando");
    await s.click("[data-testid=codemap-cancel]");
    await s.until(has("[data-testid=codemap-result]", "Geração do Orvix cancelada."), { what: "the cancelled end" });
    await s.until("return !document.querySelector('[data-testid=codemap-generate]').disabled", { what: "the button again" });
    await shot("cancelada");
  });
});
