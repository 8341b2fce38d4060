// The workspace in the real tarvo window, driven through WebKitWebDriver
// under an X server of its own, with the fake agent of tests/fixtures: create
// a project from a folder, chat (streamed and rendered reply), stop a turn,
// restore a checkpoint, save a permission rule, restart and find the
// conversation again; the goal panel of an agent that never loaded the goal
// extension says so after a bounded wait. Each step leaves a screenshot in
// TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { KEY, sleep, startDriver, startXvfb } from "./webdriver.mjs";
import { chip, closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

const REPLY = "Resposta com **negrito** e código:\n\n```js\nconst soma = 1 + 2;\n```\n";

let root, project, xvfb, driver, s;
const out = shotsFolder("workspace");
const { shot, newProjectChat, chatAction, press } = windowPage(() => s, out);

// A reply asked "devagar" takes ten seconds a word: it is still running when
// the test stops it, however slowly the window answers.
function environment() {
  return windowEnvironment({
    display: xvfb.display,
    root,
    extra: { FAKE_VUND_REPLY: REPLY, FAKE_VUND_REPLY_TOOL: "1", FAKE_VUND_SLOW_WORD: "devagar", FAKE_VUND_SLOW_DELAY_MS: "10000" },
  });
}

async function launch() {
  s = await openWindow(driver);
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-"));
  project = path.join(root, "meu-projeto");
  mkdirSync(project);
  writeFileSync(path.join(project, "a.txt"), "original\n");
  xvfb = await startXvfb();
  driver = await startDriver({ env: environment() });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("a session of work in the real window", { timeout: 240000 }, async (t) => {
  await t.test("starts with the default project in the sidebar", async () => {
    await launch();
    await s.until("return document.querySelector('[data-testid=projects]')?.textContent.includes('Ambiente local')");
    await s.until(`${chip} === 'ready'`, { what: "the default session's agent" });
    await shot("inicio");
  });

  await t.test("creates a project from a folder and opens its chat", async () => {
    await newProjectChat("Projeto E2E", project);
    await s.until("return document.querySelector('[data-testid=projects]')?.textContent.includes('Projeto E2E')");
    await shot("projeto");
  });

  await t.test("sends a prompt and sees the streamed reply rendered", async () => {
    await s.type("[data-testid=prompt]", "Explique o arquivo");
    await s.keys("[data-testid=prompt]", KEY.CTRL + KEY.ENTER); // Ctrl+Enter
    await s.until("return document.querySelector('[data-testid=item-assistant] strong')?.textContent === 'negrito'", { what: "the Markdown reply" });
    await s.until("return !!document.querySelector('[data-testid=item-assistant] pre.code .hljs-keyword')", { what: "highlighted code" });
    await s.until("return document.querySelector('[data-testid=item-tool] .tool-name')?.textContent === 'read'", { what: "the tool run" });
    await s.until("return !document.querySelector('[data-testid=stop]')", { what: "the end of the turn" });
    await shot("resposta");
  });

  await t.test("stops a running turn", async () => {
    writeFileSync(path.join(project, "a.txt"), "alterado pelo agente\n");
    await s.type("[data-testid=prompt]", "conte devagar");
    await s.click("[data-testid=send]");
    await s.until("return document.querySelectorAll('[data-testid=item-assistant]').length === 2 && !!document.querySelector('[data-testid=stop]')", { what: "the slow reply to start" });
    await s.click("[data-testid=stop]");
    // The agent ends, and the next one starts at once for the next message.
    await s.until("return [...document.querySelectorAll('[data-testid=item-notice]')].some((e) => e.textContent.startsWith('Sessão encerrada pelo usuário.'))", { what: "the agent to stop" });
    await s.until(`${chip} === 'ready'`, { what: "the next agent" });
    await shot("parado");
  });

  await t.test("lists a checkpoint and restores it", async () => {
    await s.click("[data-testid=open-checkpoints]");
    await s.until("return document.querySelectorAll('[data-testid=checkpoint]').length === 2", { what: "two checkpoints" });
    await s.execute("[...document.querySelectorAll('[data-testid=checkpoint]')].find((b) => b.textContent.includes('Explique o arquivo')).click(); return 1");
    await s.until("return document.querySelector('[data-testid=checkpoint-diff]')?.textContent.includes('a.txt')", { what: "the diff" });
    await s.click("[data-testid=restore-all]");
    await s.click("[data-testid=dialog-confirm]");
    await s.waitFor("[data-testid=diff-empty]");
    assert.equal(readFileSync(path.join(project, "a.txt"), "utf8"), "original\n");
    await shot("checkpoint");
  });

  await t.test("changes a permission rule and sees it saved", async () => {
    await s.click("[data-testid=open-settings]");
    await s.click("[data-testid=tab-permissions]");
    await s.waitFor("[data-testid=add-rule]");
    await s.click("[data-testid=add-rule]");
    await s.type("[data-testid=rule-match]", "rm -rf*");
    await s.execute("const e = document.querySelector('[data-testid=rule-decision]'); e.value = 'deny'; e.dispatchEvent(new Event('change', { bubbles: true })); return 1");
    await s.click("[data-testid=policy-save]");
    await s.until("return [...document.querySelectorAll('[data-testid=notice-info]')].some((e) => e.textContent.includes('Política de permissões salva.'))");
    const folder = path.join(root, "data", "permissions");
    // The policy, beside the lock file its writers share.
    const files = readdirSync(folder).filter((name) => !name.endsWith(".lock"));
    assert.equal(files.length, 1);
    const policy = JSON.parse(readFileSync(path.join(folder, files[0]), "utf8"));
    assert.deepEqual(policy.rules.map(({ capability, decision, match }) => ({ capability, decision, match })), [
      { capability: "shell", decision: "deny", match: "rm -rf*" },
    ]);
    await shot("permissoes");
    await s.click("[data-testid=close-settings]");
  });

  await t.test("finds the session and its messages after a restart", async () => {
    await s.close();
    await launch();
    // Named from its first prompt (the fake agent sends no title).
    await s.until("return document.querySelector('[data-testid=chat-title]')?.textContent === 'Explique o arquivo'", { what: "the last session to reopen" });
    await s.until("return [...document.querySelectorAll('[data-testid=item-user] .bubble')].map((e) => e.textContent).join('|') === 'Explique o arquivo|conte devagar'", { what: "the stored prompts" });
    await s.until("return document.querySelector('[data-testid=item-assistant] strong')?.textContent === 'negrito'", { what: "the stored reply" });
    await s.until(`${chip} === 'ready'`, { what: "the agent to start again" });
    await shot("reinicio");
  });

  await t.test("shows what another program changed when the window comes back", async () => {
    const projects = "document.querySelector('[data-testid=projects]')?.textContent ?? ''";
    // Nothing moved: the sidebar stays as it is.
    await s.execute("window.dispatchEvent(new Event('focus')); return 1");
    await sleep(300);
    assert.ok((await s.execute(`return ${projects}`)).includes("Projeto E2E"));
    const database = path.join(root, "data", "workspace.sqlite3");
    execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, "UPDATE projects SET name = 'Renomeado por fora' WHERE name = 'Projeto E2E'"]);
    await s.execute("window.dispatchEvent(new Event('focus')); return 1");
    await s.until(`return ${projects}.includes('Renomeado por fora')`, { what: "the project renamed elsewhere" });
    await shot("foco");
  });

  // The fake agent here runs no extension: the goal extension never reports.
  await t.test("the goal panel says when the agent has not loaded the goal extension", async () => {
    await chatAction("open-goal");
    await s.waitFor("[data-testid=goal-waiting]");
    await s.until(has("[data-testid=goal-silent]", "o agente não carregou a extensão de objetivos"), { what: "the bounded wait's end", timeoutMs: 30000 });
    await shot("objetivo-sem-resposta");
    await press("[data-testid=goal-restart-agent]");
    await s.until(`${chip} === 'ready' && !!document.querySelector('[data-testid=goal-waiting]')`, { what: "a new agent, waited for again" });
    await shot("objetivo-agente-reiniciado");
  });
});
