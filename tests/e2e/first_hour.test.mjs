// A new user's first hour in the real window, with no agent installed at
// first: the first-run card leads to the installer, which fails offline and
// offers the agent's path; the path found in Settings turns the card ready
// and the kept prompt goes; the installer, online, gives a working chat;
// Settings tells a configured path that does not exist; a turn with a
// shell run, an edit (as a diff) and a failing run; an approval asked by the
// permission policy while its session is not on screen (its row's badge, a
// notice that opens it), answered from the keyboard and kept as one line; a long reply followed to its end while a second session opens;
// Settings and a dialog opened and closed with the keyboard only; the
// layout at 1024×700 with nothing clipped. Each step leaves a screenshot in
// TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { mkdirSync, readFileSync, readdirSync, renameSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { releaseRoute, startReleaseServer } from "./release_host.mjs";
import { KEY, startDriver, startXvfb } from "./webdriver.mjs";
import { chip, closeWindow, exe, fakeAgentFolder, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

let root, home, project, logs, release, gate, xvfb, driver, s;
const out = shotsFolder("first-hour");
const { shot, press, fill, typeKeys, shortcut, dismissNotices, newProjectChat, managerTab } = windowPage(() => s, out);
const { CTRL, ENTER, ESC, TAB, LEFT, UP } = KEY;

const active = "return document.activeElement";
const focusedIn = (selector) => `return !!document.activeElement?.closest(${JSON.stringify(selector)})`;
const conversationEnd = "const c = document.querySelector('[data-testid=conversation]'); return c.scrollHeight - c.scrollTop - c.clientHeight";
const atEnd = `${conversationEnd} < 4`;
const stdinFrames = () =>
  readdirSync(logs).includes("stdin.jsonl")
    ? readFileSync(path.join(logs, "stdin.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l))
    : [];

async function sendPrompt(text) {
  await fill("[data-testid=prompt]", text);
  await s.keys("[data-testid=prompt]", CTRL + ENTER);
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  assert.ok(process.env.TARVO_FAKE_VUND_RELEASE, "TARVO_FAKE_VUND_RELEASE names the fake release program");
  ({ root, home } = testFolder("tarvo-e2e-first-hour-"));
  project = path.join(root, "projeto");
  mkdirSync(project);
  writeFileSync(path.join(project, "soma.js"), "export const soma = (a, b) => a - b;\n");
  logs = path.join(root, "agent-logs");
  gate = path.join(root, "pode-perguntar");
  release = await startReleaseServer(path.join(root, "release"));
  xvfb = await startXvfb();
  driver = await startDriver({
    env: windowEnvironment({
      display: xvfb.display,
      root,
      // No agent anywhere the search looks: the first run.
      agent: false,
      extra: {
        ...releaseRoute(release),
        // The installed release runs the fake agent for everything but its version.
        FAKE_VUND_RELEASE_DELEGATE: path.join(fakeAgentFolder, "vund"),
        FAKE_VUND_SCENARIOS: "1",
        FAKE_VUND_TITLE_PREFIX: "Sobre:",
        FAKE_VUND_LONG_DELAY_MS: "25",
        FAKE_VUND_LOG_DIR: logs,
        FAKE_VUND_APPROVAL_GATE: gate,
      },
    }),
  });
});

after(() => closeWindow({ session: s, driver, xvfb, servers: [release], root, lastShot: out }));

test("a new user's first hour in the real window", { timeout: 400000 }, async (t) => {
  await t.test("first run without an agent: one card, and a prompt that stays", async () => {
    s = await openWindow(driver);
    await s.waitFor("[data-testid=first-run]", { timeoutMs: 60000 });
    await s.until(has("[data-testid=first-run-probes]", "No such file or directory"), { what: "the probed places" });
    assert.equal(await s.execute("return document.querySelector('.first-run-details').open"), false, "the probes are folded");
    await s.until("return document.querySelector('[data-testid=model-picker] option')?.textContent === 'Modelos indisponíveis'");
    await shot("sem-agente");
    await sendPrompt("olá, agente");
    await s.waitFor("[data-testid=first-run-refused]");
    await sendPrompt("olá, agente");
    await s.until("return document.querySelector('[data-testid=prompt]').value === 'olá, agente'", { what: "the prompt kept" });
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=first-run-refused]').length"), 1);
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=item-error], [data-testid=item-user], [data-testid=status-banner]').length"), 0, "no red repeats");
    await shot("sem-agente-enviado");
  });

  await t.test("offline, the install offers the path; the path found turns the card ready and the kept prompt goes", async () => {
    // No release host answers.
    const routes = path.join(release.dir, "routes.json");
    renameSync(routes, `${routes}.fora`);
    await s.click("[data-testid=first-run-install]");
    await s.until(focusedIn("[data-testid=manager]"), { what: "the manager to take the focus" });
    await press("[data-testid=install-agent]");
    await s.waitFor("[data-testid=install-error]", { timeoutMs: 60000 });
    await s.waitFor("[data-testid=install-path]");
    await shot("instalacao-falhou");
    renameSync(`${routes}.fora`, routes);
    await press("[data-testid=install-path]");
    await s.until("return !document.querySelector('[data-testid=manager]') && !!document.querySelector('[data-testid=settings-agent]')", { what: "Settings → Agente" });
    await fill("[data-testid=agent-binary]", path.join(fakeAgentFolder, "vund"));
    await press("[data-testid=agent-binary-save]");
    await s.until("return document.querySelector('[data-testid=probe]')?.dataset.verdict === 'found'", { what: "the path found" });
    assert.match(await s.text("[data-testid=probe]"), /^Encontrado: /);
    // Behind Settings the chat already starts the agent found.
    await s.until(`${chip} === 'ready'`, { what: "the chat's agent started" });
    await shot("caminho-encontrado");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
    await s.until("return document.querySelector('[data-testid=first-run]')?.dataset.state === 'ready'", { what: "the card ready" });
    assert.equal(await s.text("[data-testid=status-chip]"), "Pronto");
    assert.equal(await s.execute("return document.querySelector('[data-testid=prompt]').value"), "olá, agente");
    await shot("cartao-pronto");
    await press("[data-testid=first-run-send]");
    await s.until(has("[data-testid=item-assistant]", "agente"), { what: "the kept prompt answered" });
    await s.until("return !document.querySelector('[data-testid=first-run]')", { what: "the card to go" });
    await shot("primeira-conversa");
  });

  await t.test("installs the agent from the manager; a new session runs it", async () => {
    await dismissNotices();
    await s.click("[data-testid=open-manager]");
    await managerTab("agent");
    await press("[data-testid=install-agent]");
    await s.until("return document.querySelector('[data-testid=install-progress]')?.dataset.stage === 'done'", { what: "the install", timeoutMs: 120000 });
    await s.until(has("[data-testid=install-result]", "vund 4.10.2"));
    await shot("instalado");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=manager]')", { what: "Esc to close the manager" });
    await dismissNotices();
    const first = await s.execute("return [...document.querySelectorAll('[data-testid=session]')].find((e) => e.classList.contains('active')).dataset.sessionId");
    await s.execute("document.querySelector('[data-testid=prompt]').focus(); return 1");
    await shortcut("n", [CTRL]);
    await s.until(`return [...document.querySelectorAll('[data-testid=session]')].find((e) => e.classList.contains('active'))?.dataset.sessionId !== ${JSON.stringify(first)}`, { what: "a new session" });
    await s.until(`${chip} === 'ready'`, { what: "the installed agent" });
    await s.until("const o = [...document.querySelectorAll('[data-testid=model-picker] option')]; return o[0]?.textContent === 'Modelo padrão' && o.length === 3", { what: "the models listed, the old failure gone" });
    await sendPrompt("olá, instalado");
    await s.until(has("[data-testid=item-assistant]", "instalado"), { what: "the installed agent's answer" });
    await shot("sessao-com-o-instalado");
  });

  await t.test("Settings tells a configured path that does not exist", async () => {
    const managed = await s.execute("return JSON.parse(localStorage.getItem('tarvo.layout.agentBinary'))");
    assert.match(managed, /tools\/vund\/vund$/);
    // Another agent where the search also looks.
    mkdirSync(path.join(home, ".local", "bin"), { recursive: true });
    symlinkSync(path.join(fakeAgentFolder, "vund"), path.join(home, ".local", "bin", "vund"));
    await s.execute("document.querySelector('[data-testid=prompt]').focus(); return 1");
    await shortcut(",", [CTRL]);
    await s.until(focusedIn("[data-testid=settings]"), { what: "Ctrl+, to focus Settings" });
    await s.until("return document.querySelector('[data-testid=probe]')?.dataset.verdict === 'found'");
    await fill("[data-testid=agent-binary]", "/nao/existe/vund");
    await s.click("[data-testid=agent-binary-save]");
    await s.until("return document.querySelector('[data-testid=probe]')?.dataset.verdict === 'fallback'", { what: "the fallback told" });
    const said = await s.text("[data-testid=probe]");
    assert.match(said, /\/nao\/existe\/vund.*não foi encontrado/);
    assert.match(said, /rodaria .*\.local\/bin\/vund versão 0\.0\.0-fake/);
    await shot("caminho-inexistente");
    await fill("[data-testid=agent-binary]", managed);
    await s.click("[data-testid=agent-binary-save]");
    await s.until("return document.querySelector('[data-testid=probe]')?.dataset.verdict === 'found'");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
  });

  await t.test("a turn with a shell run, an edit and a failing run", async () => {
    await newProjectChat("Projeto", project);
    await dismissNotices();
    await sendPrompt("Use as ferramentas para corrigir a soma");
    await s.until("return document.querySelectorAll('[data-testid=item-tool]').length === 3 && !document.querySelector('[data-testid=stop]')", { what: "three tool runs" });
    const targets = await s.execute("return [...document.querySelectorAll('[data-testid=tool-target]')].map((e) => e.textContent)");
    assert.deepEqual(targets, ["ls -la", "soma.js", "npm test"]);
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=item-tool][data-state=failed]').length"), 1);
    await s.until(has("[data-testid=chat-title]", "Sobre: Use as ferramentas"), { what: "the agent's title" });
    await s.until("return !!document.querySelector('[data-testid=item-assistant] table th') && !!document.querySelector('[data-testid=item-assistant] blockquote')");
    // Opened: text with its lines, the edit as a diff, the failure in red.
    await s.execute("document.querySelectorAll('[data-testid=item-tool] summary').forEach((e) => e.click()); return 1");
    await s.until("return document.querySelectorAll('.tool-output').length === 3 && !!document.querySelector('[data-testid=tool-diff] .diff-line.added')");
    assert.match(await s.text(".tool-output"), /^total 60\n-rw-r--r-- 1 dev dev 100 arquivo-00\.txt\n/);
    assert.equal(await s.execute("return document.querySelector('[data-testid=tool-diff] .diff-line.removed').textContent"), "- export const soma = (a, b) => a - b;\n");
    assert.equal(await s.execute("return document.querySelectorAll('.tool-output.failed').length"), 1);
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=tool-raw]').length"), 0, "raw JSON behind its toggle");
    await shot("ferramentas");
    await s.click("[data-testid=tool-show-all]");
    await s.until("return document.querySelector('.tool-output').textContent.split('\\n').length === 61");
    await s.click("[data-testid=item-assistant] .code-copy");
    await s.until("return document.querySelector('[data-testid=item-assistant] .code-copy').textContent === 'Copiado'", { what: "the code copied" });
    await shot("ferramentas-abertas");
  });

  await t.test("an approval asked in a session not on screen: its badge, a notice that opens it, one line per answer", async () => {
    await shortcut(",", [CTRL]);
    await s.click("[data-testid=tab-permissions]");
    await s.waitFor("[data-testid=policy-default-shell]");
    await s.execute("const e = document.querySelector('[data-testid=policy-default-shell]'); e.value = 'ask'; e.dispatchEvent(new Event('change', { bubbles: true })); return 1");
    await s.click("[data-testid=policy-save]");
    await s.until(has("[data-testid=notice-info]", "Política de permissões salva."));
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
    const asking = await s.execute("return document.querySelector('[data-testid=chat]') && [...document.querySelectorAll('[data-testid=session]')].find((e) => e.classList.contains('active')).dataset.sessionId");
    const badge = `return document.querySelector('[data-session-id="${asking}"] [data-testid=session-badge]')?.dataset.state`;
    await sendPrompt("aprovação: apague a pasta build");
    await s.until("return document.querySelector('[data-testid=status-chip]')?.textContent === 'Respondendo…'", { what: "the turn under way" });
    // The user goes to another session before the agent asks (the fake asks once the gate file is there).
    await s.execute("[...document.querySelectorAll('[data-testid=session]')].find((e) => e.dataset.sessionId !== arguments[0]).querySelector('.session-open').click(); return 1", asking);
    await s.until(`${chip} === 'ready'`);
    await s.until(`${badge} === 'running'`, { what: "the running turn's badge" });
    writeFileSync(gate, "");
    await s.until(`${badge} === 'approval'`, { what: "the waiting question's badge" });
    await s.until(has("[data-testid=notice-warning]", "aguarda sua aprovação"), { what: "the notice in the window" });
    await shot("aprovacao-em-outra-sessao");
    // This session goes on meanwhile.
    await sendPrompt("enquanto isso");
    await s.until(has("[data-testid=item-assistant]", "isso"), { what: "the other session's answer" });
    await press("[data-testid=notice-action]");
    await s.until(`return document.querySelector('[data-testid=session].active')?.dataset.sessionId === ${JSON.stringify(asking)}`, { what: "the notice to open the session" });
    await s.until("return document.activeElement?.textContent === 'Negar'", { what: "the focus on the least destructive option" });
    assert.match(await s.text("[data-testid=agent-prompt]"), /O agente quer executar o comando: rm -rf build\. Permitir\?/);
    assert.equal(await s.text("[data-testid=status-chip]"), "Aguardando aprovação");
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=notice-warning]').length"), 0, "the notice gone with the session open");
    await shot("aprovacao");
    await typeKeys(LEFT + LEFT + ENTER);
    await s.until(has("[data-testid=item-assistant]", "Apaguei a pasta build."), { what: "the approved run" });
    const answers = stdinFrames().filter((f) => f.type === "extension_ui_response");
    assert.equal(answers.length, 1);
    assert.equal(answers[0].value, "Permitir uma vez");
    const decisions = await s.execute("return [...document.querySelectorAll('[data-testid=item-notice]')].map((e) => e.textContent).filter((t) => t.includes('Resposta:'))");
    assert.deepEqual(decisions, ["O agente quer executar o comando: rm -rf build. Permitir? — Resposta: Permitir uma vez"]);
    await s.until(`return !document.querySelector('[data-session-id="${asking}"] [data-testid=session-badge]')`, { what: "no badge once the turn ended" });
    await shot("aprovado");
  });

  await t.test("a long reply followed to its end while a second session opens", async () => {
    await sendPrompt("Escreva um texto longo 2000");
    await s.until("return document.querySelector('[data-testid=status-chip]')?.textContent === 'Respondendo…'", { what: "the running chip" });
    // Opening its reasoning does not stop following.
    await s.until("const d = [...document.querySelectorAll('.thinking')].pop(); if (d && !d.open) d.querySelector('summary').click(); return !!d?.open");
    await s.until("return !document.querySelector('[data-testid=stop]')", { what: "the end of the long reply", timeoutMs: 60000 });
    await s.until(atEnd, { what: "the view at the end" }).catch(async () => {
      throw new Error(`the view ended ${await s.execute(conversationEnd)} px above the end`);
    });
    assert.equal(await s.execute("return document.querySelector('[data-testid=conversation]').dataset.following"), "true");
    await shot("resposta-longa-no-fim");
    // The user scrolls it to its top, then opens a new session and sends.
    await s.execute("const c = document.querySelector('[data-testid=conversation]'); c.scrollTop = 0; c.dispatchEvent(new Event('scroll')); return 1");
    await s.until("return document.querySelector('[data-testid=conversation]').dataset.following === 'false' && !!document.querySelector('[data-testid=to-end]')");
    const first = await s.execute("return [...document.querySelectorAll('[data-testid=session]')].find((e) => e.classList.contains('active')).dataset.sessionId");
    await shortcut("n", [CTRL]);
    await s.until(`return [...document.querySelectorAll('[data-testid=session]')].find((e) => e.classList.contains('active'))?.dataset.sessionId !== ${JSON.stringify(first)} && document.querySelector('[data-testid=chat-title]')?.textContent === 'Nova sessão'`);
    await s.until(`${chip} === 'ready'`);
    await sendPrompt("Agora outro longo 300");
    await s.until("return !document.querySelector('[data-testid=stop]') && document.querySelectorAll('[data-testid=item-assistant]').length === 1", { what: "the second reply", timeoutMs: 60000 });
    await s.until(`const c = document.querySelector('[data-testid=conversation]'); return c.scrollHeight > c.clientHeight * 2 && c.scrollHeight - c.scrollTop - c.clientHeight < 4`, { what: "the new session following its answer" });
    await shot("segunda-sessao-no-fim");
    // The first comes back where the user left it, and offers its end.
    await s.execute(`document.querySelector('[data-session-id="${first}"] .session-open').click(); return 1`);
    await s.until("const c = document.querySelector('[data-testid=conversation]'); return !!c && c.scrollTop < 50 && !!document.querySelector('[data-testid=to-end]')", { what: "the first session at its top" });
    await s.click("[data-testid=to-end]");
    await s.until(atEnd, { what: "Ir para o fim" });
    await shot("primeira-sessao-de-volta");
  });

  await t.test("Settings and a dialog with the keyboard only", async () => {
    await s.execute("document.querySelector('[data-testid=prompt]').focus(); return 1");
    await fill("[data-testid=prompt]", "");
    await shortcut(",", [CTRL]);
    await s.until(focusedIn("[data-testid=settings]"));
    await typeKeys("abc" + TAB + TAB + TAB + TAB + TAB + TAB + TAB + TAB + TAB + TAB);
    assert.equal(await s.execute(focusedIn("[data-testid=settings]")), true, "Tab stays inside Settings");
    assert.equal(await s.execute("return document.querySelector('[data-testid=prompt]').value"), "", "nothing typed behind Settings");
    await shot("configuracoes-teclado");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]') && document.activeElement?.id === 'prompt'", { what: "Esc to close Settings and give the focus back" });
    // A session's menu: arrows, Enter, and a confirmation focused on Cancelar.
    await s.execute("document.querySelector('[data-testid=session].active .menu button').focus(); return 1");
    await typeKeys(ENTER);
    await s.until("return document.activeElement?.getAttribute('role') === 'menuitem' && document.activeElement.textContent === 'Renomear'", { what: "the menu's first action focused" });
    await typeKeys(UP);
    await s.until("return document.activeElement?.textContent === 'Excluir'");
    await typeKeys(ENTER);
    await s.until("return document.activeElement?.dataset.testid === 'dialog-cancel'", { what: "the confirmation to focus Cancelar" });
    await shot("confirmacao-teclado");
    const sessions = await s.execute("return document.querySelectorAll('[data-testid=session]').length");
    await typeKeys(ENTER);
    await s.until("return !document.querySelector('[data-testid=dialog]')");
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=session]').length"), sessions, "Enter cancelled, nothing deleted");
    await s.until("return document.activeElement?.closest('.menu') !== null", { what: "the focus back on the menu's button" });
    await typeKeys(ENTER);
    await s.until("return document.activeElement?.getAttribute('role') === 'menuitem'");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[role=menu]') && document.activeElement?.getAttribute('aria-haspopup') === 'menu'", { what: "Esc to close the menu" });
  });

  await t.test("an agent that dies mid-turn, a search inside conversations, a restore without a file", async () => {
    await sendPrompt("Pode quebrar agora");
    await s.until("return [...document.querySelectorAll('[data-testid=item-notice]')].some((e) => e.textContent === 'O processo Vund encerrou a saída RPC.')", { what: "the agent's end in the conversation" });
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=status-banner]').length"), 0, "said once");
    // The turn ends with its agent, even when the end overtakes the prompt's answer.
    await s.until("return !document.querySelector('[data-testid=stop]')", { what: "no Stop button once the agent is gone" });
    await s.until(has("[data-testid=item-assistant]", "Começando a resposta"), { what: "the partial answer kept" });
    await shot("agente-caiu");
    // A word of a reply, not of any title: the hit shows the words around it.
    await fill("[data-testid=search]", "resposta longa");
    await s.until(has("[data-testid=session-snippet]", "texto da resposta longa"), { what: "the search hit's words" });
    await s.until("return /^\\d+ projetos? · \\d+ sess(ão|ões)$/.test(document.querySelector('[data-testid=sidebar-count]').textContent)");
    await shot("busca");
    await fill("[data-testid=search]", "");
    await shortcut(",", [CTRL]);
    await s.click("[data-testid=tab-catalog]");
    await s.click("[data-testid=catalog-restore]");
    await s.until(has("[data-testid=settings] [data-testid=notice-error]", "Informe o arquivo da cópia a restaurar."), { what: "the refusal inside Settings" });
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=dialog]').length"), 0, "nothing asked to confirm");
    await shot("restaurar-sem-arquivo");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
    // The refusal was Settings' own: it does not follow into the manager.
    await s.click("[data-testid=open-manager]");
    await s.waitFor("[data-testid=manager]");
    assert.equal(await s.execute(has("[data-testid=notice-error]", "Informe o arquivo da cópia a restaurar.")), false, "Settings' error left with it");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=manager]')");
    await dismissNotices();
  });

  await t.test("the layout at 1024×700 with nothing clipped", async () => {
    await s.command("POST", "/window/rect", { width: 1024, height: 700 });
    await s.until("return window.innerWidth <= 1024 && document.querySelector('[data-testid=app]').dataset.layout === 'narrow'", { what: "the narrow layout" });
    const inside = (selector) =>
      `const e = document.querySelector(${JSON.stringify(selector)}); if (!e) return false; const r = e.getBoundingClientRect(); return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight`;
    await s.until("const h = document.querySelector('.chat-head'); return h.scrollWidth <= h.clientWidth && h.offsetHeight < 64", { what: "the header on one row" });
    await s.until(atEnd, { what: "the followed conversation still at its end" });
    await shortcut("1", [KEY.ALT]); // Alt+1: the files tab
    await s.waitFor("[data-testid=files-panel]");
    await s.until(inside("[data-testid=close-panel]"), { what: "the panel's ×" });
    await s.until(inside("[data-testid=files-open-folder]"), { what: "Abrir pasta" });
    await s.until(inside("[data-testid=send]"), { what: "the send button" });
    await shot("janela-1024x700-painel");
    await s.click("[data-testid=close-panel]");
    await s.click("[data-testid=show-sidebar]");
    await s.until(inside("[data-testid=new-project]"), { what: "the folded sidebar shown" });
    await shot("janela-1024x700-barra");
    await s.execute("document.querySelector('.drawer-backdrop').click(); return 1");
    await s.until("return !document.querySelector('.drawer.left')");
    await shot("janela-1024x700");
  });
});
