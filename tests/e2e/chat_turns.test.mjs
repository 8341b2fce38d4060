// A chat's turns as a user meets them: an
// approval that arrives while the user types waits for F6 and takes no
// typed key as its answer; Esc during a turn leaves the agent alone; Parar
// ends the agent and starts the next one at once; an agent that says
// nothing is said to be silent, with Parar; on a Brazilian ABNT2 keyboard,
// Ctrl and the key left of 1 (Ctrl+` on other layouts) show the terminals;
// a save over another window's is told and made only once the user picks
// Substituir. Each step leaves a screenshot in
// TARVO_E2E_OUT/chat-turns, the changed looks in both themes.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { KEY, startDriver, startXvfb } from "./webdriver.mjs";
import { chip, closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

const { CTRL, ENTER, ESC } = KEY;
const F6 = "\uE036";

let root, project, logs, gate, xvfb, driver, s;
const out = shotsFolder("chat-turns");
const { shot, press, fill, typeKeys, dismissNotices, newProjectChat, chatAction } = windowPage(() => s, out);

const stdinFrames = () =>
  readdirSync(logs).includes("stdin.jsonl")
    ? readFileSync(path.join(logs, "stdin.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l))
    : [];
// The agent's RPC processes started so far.
const agentRuns = () =>
  readFileSync(path.join(logs, "calls.jsonl"), "utf8")
    .trim()
    .split("\n")
    .map((l) => JSON.parse(l))
    .filter((c) => c.argv.includes("rpc-ui")).length;
const prompt = "return document.querySelector('[data-testid=prompt]').value";

async function sendPrompt(text) {
  await fill("[data-testid=prompt]", text);
  await s.keys("[data-testid=prompt]", CTRL + ENTER);
}

// The window as it is now, in both themes.
async function bothThemes(name) {
  for (const theme of ["dark", "light"]) {
    await s.execute("document.documentElement.dataset.theme = arguments[0]; return 1", theme);
    await shot(`${name}-${theme === "dark" ? "escuro" : "claro"}`);
  }
  await s.execute("delete document.documentElement.dataset.theme; return 1");
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-chat-turns-"));
  project = path.join(root, "projeto");
  mkdirSync(project);
  logs = path.join(root, "agent-logs");
  gate = path.join(root, "pode-perguntar");
  xvfb = await startXvfb();
  const extra = { FAKE_VUND_SCENARIOS: "1", FAKE_VUND_LONG_DELAY_MS: "60", FAKE_VUND_LOG_DIR: logs, FAKE_VUND_APPROVAL_GATE: gate };
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, extra }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("a chat's turns in the real window", { timeout: 280000 }, async (t) => {
  s = await openWindow(driver);

  await t.test("an approval that arrives while the user types keeps every key and answers nothing", async () => {
    await newProjectChat("Projeto", project);
    await dismissNotices();
    await press("[data-testid=open-settings]");
    await press("[data-testid=tab-permissions]");
    await s.waitFor("[data-testid=policy-default-shell]");
    await s.execute("const e = document.querySelector('[data-testid=policy-default-shell]'); e.value = 'ask'; e.dispatchEvent(new Event('change', { bubbles: true })); return 1");
    await press("[data-testid=policy-save]");
    await s.until(has("[data-testid=notice-info]", "Política de permissões salva."));
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
    await sendPrompt("aprovação: apague a pasta build");
    await s.until("return document.querySelector('[data-testid=status-chip]')?.dataset.running === '1'", { what: "the turn under way" });
    await s.click("[data-testid=prompt]");
    await typeKeys("abc");
    // The agent asks while the user is typing.
    writeFileSync(gate, "");
    await s.waitFor("[data-testid=agent-prompt]");
    await typeKeys(" def" + ENTER + "ghi");
    await s.until(`${prompt} === 'abc def\\nghi'`, { what: "every typed key in the prompt box" }).catch(async (error) => {
      throw new Error(`${error.message}; the box holds ${JSON.stringify(await s.execute(prompt))}`);
    });
    assert.equal(await s.execute("return document.activeElement?.id"), "prompt", "the focus stays in the prompt box");
    assert.equal(stdinFrames().filter((f) => f.type === "extension_ui_response").length, 0, "no answer sent");
    assert.match(await s.text("[data-testid=agent-prompt-keys]"), /^F6 leva à pergunta/);
    await bothThemes("pergunta-enquanto-digita");
    // F6 reaches it, on its least destructive option.
    await typeKeys(F6);
    await s.until("return document.activeElement?.textContent === 'Negar'", { what: "F6 to focus the question" });
    await typeKeys(ENTER);
    await s.until(has("[data-testid=item-assistant]", "não apaguei nada"), { what: "the refused run" });
    const answers = stdinFrames().filter((f) => f.type === "extension_ui_response");
    assert.deepEqual(answers.map((a) => a.value), ["Negar"]);
    assert.equal(await s.execute(prompt), "abc def\nghi", "the typed text still there");
    await fill("[data-testid=prompt]", "");
  });

  await t.test("Esc during a turn leaves the agent alone", async () => {
    const runs = agentRuns();
    await sendPrompt("Escreva um texto longo 600");
    await s.until("return document.querySelector('[data-testid=status-chip]')?.dataset.running === '1'", { what: "the turn under way" });
    await s.click("[data-testid=prompt]");
    await typeKeys(ESC);
    await s.until(has("[data-testid=item-assistant]", "Linha 600 de 600"), { what: "the whole answer", timeoutMs: 60000 });
    await s.until("return !document.querySelector('[data-testid=stop]')");
    assert.equal(await s.execute(chip), "ready", "the same agent, ready");
    assert.equal(agentRuns(), runs, "no agent started again");
    assert.equal(await s.execute(has("[data-testid=item-notice]", "Turno interrompido")), false, "nothing interrupted");
  });

  await t.test("Parar ends the agent and starts the next one at once", async () => {
    const runs = agentRuns();
    await sendPrompt("Escreva um texto longo 600");
    await s.waitFor("[data-testid=stop]");
    await press("[data-testid=stop]");
    await s.until(has("[data-testid=item-notice]", "Um novo agente já está sendo iniciado"), { what: "the notice" });
    // Ready again before the user sends anything.
    await s.until(`${chip} === 'ready'`, { what: "the next agent ready" });
    assert.equal(agentRuns(), runs + 1, "one agent started in its place");
    await bothThemes("parado-com-novo-agente");
    await sendPrompt("olá de novo");
    await s.until(has("[data-testid=item-assistant]", "denovo"), { what: "the next answer" });
  });

  await t.test("an agent that says nothing is said to be silent, with Parar", async () => {
    await sendPrompt("fique calado");
    await s.waitFor("[data-testid=agent-unanswered]", { timeoutMs: 60000 });
    assert.match(await s.text("[data-testid=agent-unanswered]"), /O agente ainda não respondeu nada/);
    await bothThemes("agente-calado");
    const runs = agentRuns();
    await press("[data-testid=unanswered-stop]");
    await s.until(`${chip} === 'ready' && !document.querySelector('[data-testid=agent-unanswered]')`, { what: "the next agent ready" });
    assert.equal(agentRuns(), runs + 1);
  });

  await t.test("the goal panel's own request stays out of the conversation, and Esc closes the panel", async () => {
    const rows = "return [...document.querySelectorAll('[data-testid=item-user], [data-testid=item-assistant], [data-testid=item-raw], [data-testid=item-error]')].map((e) => e.textContent).join('\\n')";
    await chatAction("open-goal");
    await s.waitFor("[data-testid=goal-panel]");
    // This agent has no goal extension: it takes the request as a message,
    // and answers it before the next prompt.
    await sendPrompt("depois do objetivo");
    await s.until(has("[data-testid=item-assistant]", "depoisdoobjetivo"), { what: "the next answer" });
    assert.ok(stdinFrames().some((f) => f.type === "prompt" && f.message === "/studio-goal status"), "the panel asked");
    assert.doesNotMatch(await s.execute(rows), /studio-goal/, "nothing of the request in the conversation");
    await s.click("[data-testid=prompt]");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=goal-panel]')", { what: "Esc to close the goal panel" });
  });

  await t.test("Ctrl and the key left of 1 on ABNT2 show and hide the terminals", async () => {
    // The key as an ABNT2 keyboard sends it: ' at the place of ` (code
    // "Backquote"). The test's X server keeps its own layout, so the events
    // are the ones the window's web view makes of that key.
    const abnt2 = "const e = document.getElementById('prompt'); e.focus(); for (const type of ['keydown', 'keyup']) e.dispatchEvent(new KeyboardEvent(type, { key: \"'\", code: 'Backquote', ctrlKey: true, bubbles: true, cancelable: true })); return 1";
    await s.execute(abnt2);
    await s.waitFor("[data-testid=terminal-panel]");
    await s.until("return document.querySelector('[data-testid=terminal-panel]').style.display !== 'none'", { what: "the terminals shown" });
    await shot("terminais-pelo-abnt2");
    await s.execute(abnt2);
    await s.until("return document.querySelector('[data-testid=terminal-panel]')?.style.display === 'none'", { what: "the terminals hidden" });
    assert.equal(await s.execute(prompt), "", "nothing typed into the prompt box");
  });

  await t.test("another window's save of as many messages is told once and Substituir saves over it", async () => {
    await s.command("POST", "/timeouts", { script: 60000 });
    // The stored conversation as the catalog holds it, as text.
    const stored = () =>
      s.executeAsync(`
        const done = arguments[arguments.length - 1];
        const bridge = window.__TARVO__;
        (async () => {
          const catalog = await bridge.invoke("list_catalog", { request: {} });
          const sessionId = catalog.projects.find((p) => p.name === "Projeto").sessions[0].id;
          return JSON.stringify(await bridge.invoke("load_session_messages", { sessionId }));
        })().then(done, (e) => done("error: " + e));`);
    // Once the chat's last turn is saved, another window changes a message's
    // text: as many messages as before.
    for (const end = Date.now() + 30000; !(await stored()).includes("depoisdoobjetivo"); ) {
      assert.ok(Date.now() < end, "the last turn saved");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const edited = await s.executeAsync(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__TARVO__;
      (async () => {
        const catalog = await bridge.invoke("list_catalog", { request: {} });
        const sessionId = catalog.projects.find((p) => p.name === "Projeto").sessions[0].id;
        const read = await bridge.invoke("load_session_messages", { sessionId, withRevision: true });
        const messages = read.messages.map((m) => (m.role === "user" ? { ...m, content: [{ type: "text", text: "editada em outra janela" }] } : m));
        await bridge.invoke("save_session_messages", { request: { sessionId, messages, loadedRevision: read.revision } });
        return messages.length;
      })().then(done, (e) => done("error: " + e));`);
    assert.equal(typeof edited, "number", String(edited));
    await sendPrompt("conflito aqui");
    await s.waitFor("[data-testid=conversation-changed]");
    await s.until(has("[data-testid=item-assistant]", "conflitoaqui"), { what: "the answer, kept in the chat" });
    assert.match(await stored(), /editada em outra janela/, "the other window's save stands");
    assert.doesNotMatch(await stored(), /conflito aqui/);
    await bothThemes("conversa-salva-em-outra-janela");
    await press("[data-testid=conversation-replace]");
    await s.waitFor("[data-testid=dialog-confirm]");
    await s.click("[data-testid=dialog-confirm]");
    await s.until("return !document.querySelector('[data-testid=conversation-changed]')", { what: "the conversation saved over" });
    const after = await stored();
    assert.match(after, /conflitoaqui/);
    assert.doesNotMatch(after, /editada em outra janela/);
  });
});
