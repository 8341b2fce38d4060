// The code graph index in the real tarvo window, with the fake uv.exe of
// tests/fixtures/graphify first on the PATH: the open chat's project's
// status, a set-up asked once what it changes and cancelled while Graphify
// runs (its ignore files taken back), a set-up to the end with its progress,
// and Graphify's MCP server saved for the agent.
// Each step leaves a screenshot in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";

const fakeUv = path.join(path.dirname(fileURLToPath(import.meta.url)), "../fixtures/graphify");

let root, project, slow, xvfb, driver, s;
const out = shotsFolder("graphify");
const { shot, submitNewProject, managerTab } = windowPage(() => s, out);

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-graphify-"));
  project = path.join(root, "projeto-grafo");
  mkdirSync(project);
  write(path.join(project, "main.py"), "print('oi')\n");
  slow = path.join(root, "graphify-sleep");
  xvfb = await startXvfb();
  driver = await startDriver({
    env: windowEnvironment({ display: xvfb.display, root, bin: [fakeUv], extra: {
      FAKE_GRAPHIFY_UPDATE_SLEEP_FILE: slow,
      // uv's 2 s probe is the fake's Python start-up on a busy machine.
      TARVO_TEST_GRAPHIFY_PROBE_MS: "15000",
    } }),
  });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("Graphify set-up in the real window", { timeout: 240000 }, async (t) => {
  s = await openWindow(driver);
  await submitNewProject("Grafo", project);
  await s.until(has("[data-testid=projects]", "Grafo"), { what: "the new project" });

  await t.test("shows uv and no graph yet, on the open chat's project", async () => {
    await s.until(has("[data-testid=chat-title]", "Nova sessão"), { what: "the new project's chat" });
    await s.click("[data-testid=open-manager]");
    await managerTab("graphify");
    // The picker starts on the project of the chat on screen.
    await s.until(`return document.querySelector('[data-testid=graphify-project]')?.value === ${JSON.stringify(project)}`, { what: "the chat's project picked" });
    await s.until(has("[data-testid=graphify-uv]", "uv 0.6.0"), { what: "uv's version" });
    await s.until(has("[data-testid=graphify-changes]", ".graphifyignore"), { what: "what a set-up changes, said before it" });
    await s.until(has("[data-testid=graphify-graph]", "Sem índice neste projeto"), { what: "no graph" });
    await shot("status");
  });

  await t.test("cancels a set-up while Graphify runs", async () => {
    write(slow, "60");
    await s.click("[data-testid=graphify-setup]");
    // The first set-up in a project asks once what it may change there.
    await s.until(has("[data-testid=dialog]", ".gitignore"), { what: "the set-up's question" });
    await shot("pergunta");
    await s.click("[data-testid=dialog-confirm]");
    // The fake's first line comes before its sleep and before any graph: the
    // cancel lands while uv runs, with nothing ready to keep the exclusions.
    await s.until(has("[data-testid=graphify-progress]", "indexing 2 files"), { what: "the index run" });
    assert.ok(existsSync(path.join(project, ".gitignore")));
    assert.ok(existsSync(path.join(project, ".graphifyignore")));
    await shot("em-andamento");
    await s.click("[data-testid=graphify-cancel]");
    await s.until(has("[data-testid=graphify-error]", "A preparação do Graphify foi cancelada."), { what: "the cancelled text" });
    // The roll-back comes before the "error" event and the answer.
    assert.ok(!existsSync(path.join(project, "graphify-out", "graph.json")));
    assert.ok(!existsSync(path.join(project, ".gitignore")), "the .gitignore exclusion is taken back");
    assert.ok(!existsSync(path.join(project, ".graphifyignore")), "the .graphifyignore exclusions are taken back");
    await s.until("return document.querySelector('[data-testid=graphify-run]')?.dataset.phase === 'failed'", { what: "the failed run" });
    await shot("cancelada");
  });

  await t.test("runs a set-up to the end and connects the MCP server", async () => {
    rmSync(slow);
    await s.click("[data-testid=graphify-setup]");
    // Asked once per project: the second set-up starts at once.
    await s.until("return document.querySelector('[data-testid=graphify-run]')?.dataset.phase === 'running' || document.querySelector('[data-testid=graphify-run]')?.dataset.phase === 'done'", { what: "the second set-up" });
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=dialog]').length"), 0, "not asked again");
    await s.until("return document.querySelector('[data-testid=graphify-run]')?.dataset.phase === 'done'", { what: "the set-up's end" });
    await s.until(has("[data-testid=graphify-graph]", "Índice validado: 2 nós e 1 relação"), { what: "the verified graph" });
    await s.until(has("[data-testid=graphify-progress]", "indexing 2 files"), { what: "Graphify's own lines" });
    // The answer's status is taken while the set-up is still registered; the
    // one asked after it frees the button.
    await s.until("return document.querySelector('[data-testid=graphify-setup]')?.disabled === false", { what: "the set-up button again" });
    await shot("concluida");
    await s.click("[data-testid=graphify-connect]");
    await s.until(has("[data-testid=graphify-connected]", "tarvo-graphify"), { what: "the saved server" });
    const saved = JSON.parse(readFileSync(path.join(project, ".vund", "mcp.json"), "utf8"));
    assert.deepEqual(saved.mcpServers["tarvo-graphify"].env, { GRAPHIFY_NO_AUTO_REFRESH: "1" });
    await shot("conectado");
  });
});
