// The project tools around the chat, in the real tarvo window driven through
// WebKitWebDriver under an X server of its own, with the fake agent: open a
// file from the tree, edit and save it, see it in the git panel, stage and
// commit it and find the commit in the log; type in a terminal; run the
// diagnostics of a project with a planted TypeScript error and jump to it;
// insert a saved prompt template; summarise the conversation; scroll up to
// read the agent's older history with its image; the memory settings, with an
// address typed under each of two agent binaries; open an outside tool in a
// (fake) terminal emulator. Each step leaves a screenshot in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, realpathSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { waitUntil } from "../fixtures/waits.mjs";
import { KEY, startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, fakeAgentFolder, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = shotsFolder("project-tools");
const typescript = path.join(here, "../../frontend/node_modules/typescript");
// A 1x1 PNG, the image of the agent's history.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

// The editor shows src/erro.ts with the planted error's line current.
const editorAtError =
  "const e = document.querySelector('[data-testid=editor][data-path=\"src/erro.ts\"]'); return !!e && e.offsetParent !== null && e.querySelector('.cm-activeLine')?.textContent.includes('três')";

let root, project, xvfb, driver, s;
const { shot, dismissNotices, typeKeys, chatAction, newProjectChat } = windowPage(() => s, out);

function git(...args) {
  execFileSync("git", args, { cwd: project, env: { ...process.env, ...gitIdentity() }, stdio: "ignore" });
}

function gitIdentity() {
  return {
    GIT_AUTHOR_NAME: "Teste",
    GIT_AUTHOR_EMAIL: "teste@example.invalid",
    GIT_COMMITTER_NAME: "Teste",
    GIT_COMMITTER_EMAIL: "teste@example.invalid",
    GIT_CONFIG_NOSYSTEM: "1",
    GIT_CONFIG_GLOBAL: "/dev/null",
  };
}

// The agent's session file: a header, then old messages (over 16 KiB, so
// more than one page), the first with an image kept as a blob.
function agentHistory(home) {
  const blobs = path.join(home, ".vund", "agent", "blobs");
  mkdirSync(blobs, { recursive: true });
  const digest = createHash("sha256").update(PNG).digest("hex");
  writeFileSync(path.join(blobs, digest), PNG);
  const start = Date.parse("2024-01-02T10:00:00Z");
  const lines = [{ type: "session", version: 3, id: "fake-session-id", timestamp: new Date(start).toISOString(), cwd: project }];
  for (let i = 0; i < 60; ++i) {
    const user = i % 2 === 0;
    const content = [{ type: "text", text: `mensagem antiga ${i}: ${"histórico ".repeat(40)}` }];
    if (i === 0) content.push({ type: "image", data: `blob:sha256:${digest}`, mimeType: "image/png" });
    lines.push({ type: "message", id: `m${i}`, message: { role: user ? "user" : "assistant", content, timestamp: start + i * 1000 } });
  }
  const file = path.join(home, "sessao.jsonl");
  writeFileSync(file, lines.map((l) => JSON.stringify(l)).join("\n") + "\n");
  return file;
}

function environment() {
  const home = path.join(root, "home");
  return windowEnvironment({
    display: xvfb.display,
    root,
    // The outside terminal emulator is a fake that notes where and what it runs.
    bin: [path.join(root, "bin")],
    extra: {
      ...gitIdentity(),
      SHELL: "/bin/sh",
      // Only the test project's agent has a session file; the default
      // project's has none, so that the two never claim the same file.
      FAKE_VUND_SESSION_FILES: JSON.stringify({ [realpathSync(project)]: agentHistory(home) }),
      FAKE_VUND_CONFIG_DEFAULTS: JSON.stringify({ "memory.backend": "off", "hindsight.apiUrl": "http://127.0.0.1:9/api/" }),
    },
  });
}

const noticeHas = (text) => has("[data-testid=notice-info]", text);

// The Hindsight address typed and not saved under each of two agent
// binaries (the fake agent under its own path and under another): each
// binary keeps its own, and a close would lose both.
async function addressesTypedUnderTwoBinaries() {
  const value = (selector) => s.execute("return document.querySelector(arguments[0]).value", selector);
  // Set as typing would leave it (an empty path too, which keys cannot type).
  const fill = (selector, text) =>
    s.execute("const e = document.querySelector(arguments[0]); e.value = arguments[1]; e.dispatchEvent(new Event('input', { bubbles: true })); return 1", selector, text);
  const urlShown = (url) => s.until(`return document.querySelector('[data-testid=hindsight-url]')?.value === '${url}'`, { what: `the address ${url}` });
  const savedBinary = async (binary) => {
    await s.click("[data-testid=tab-agent]");
    await fill("[data-testid=agent-binary]", binary);
    await s.click("[data-testid=agent-binary-save]");
    await s.until("return !document.querySelector('[data-testid=probe-busy]') && !document.querySelector('[data-testid=agent-binary-unsaved]')", { what: "the binary saved and tested" });
    await s.click("[data-testid=tab-memory]");
  };
  const other = path.join(root, "outro", "vund");
  mkdirSync(path.dirname(other));
  symlinkSync(path.join(fakeAgentFolder, "vund"), other);
  await fill("[data-testid=hindsight-url]", "http://127.0.0.1:9/primeiro");
  await s.click("[data-testid=tab-agent]");
  const first = await value("[data-testid=agent-binary]");
  await savedBinary(other);
  await urlShown("http://127.0.0.1:9/api");
  await fill("[data-testid=hindsight-url]", "http://127.0.0.1:9/outro");
  const lost = (binary) => `o endereço do servidor Hindsight digitado nas configurações para o binário ${binary || "padrão"}`;
  assert.equal(await s.execute("return window.__TARVO_UNSAVED__()"), [lost(first), lost(other)].join("\n"));
  // Typed back as saved: nothing is left for the close to lose under this binary.
  await fill("[data-testid=hindsight-url]", "http://127.0.0.1:9/api");
  await savedBinary(first);
  await urlShown("http://127.0.0.1:9/primeiro");
  await shot("memoria-endereco-mantido");
  await fill("[data-testid=hindsight-url]", "http://127.0.0.1:9/api");
  assert.equal(await s.execute("return window.__TARVO_UNSAVED__()"), "");
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-tools-"));
  mkdirSync(path.join(root, "bin"), { mode: 0o700 });
  const terminalLog = path.join(root, "terminal.log");
  writeFileSync(
    path.join(root, "bin", "x-terminal-emulator"),
    `#!/bin/sh\nprintf '%s\\n' "$PWD" "$@" > '${terminalLog}.tmp'\nmv '${terminalLog}.tmp' '${terminalLog}'\n`,
    { mode: 0o755 },
  );
  project = path.join(root, "projeto");
  mkdirSync(path.join(project, "src"), { recursive: true });
  mkdirSync(path.join(project, ".tarvo"));
  mkdirSync(path.join(project, "node_modules"));
  symlinkSync(typescript, path.join(project, "node_modules", "typescript"));
  writeFileSync(path.join(project, ".gitignore"), "node_modules\n");
  writeFileSync(path.join(project, "notas.txt"), "primeira linha\n");
  writeFileSync(path.join(project, "tsconfig.json"), JSON.stringify({ compilerOptions: { strict: true, noEmit: true }, include: ["src"] }));
  writeFileSync(path.join(project, "src", "ok.ts"), "export const um: number = 1;\n");
  writeFileSync(path.join(project, "src", "erro.ts"), "// um erro plantado\n\nexport const total: number = \"três\";\n");
  writeFileSync(
    path.join(project, ".tarvo", "commands.json"),
    JSON.stringify({
      version: 1,
      commands: [{ name: "explicar", description: "Explicar um arquivo", template: "Explique {{arquivo}} em poucas linhas.", args: [{ name: "arquivo", label: "Arquivo", type: "text", required: true }] }],
    }),
  );
  git("init", "-q", "-b", "main");
  // A history longer than the log's first page, so that one is chosen from the next.
  for (let n = 1; n <= 30; n++) git("commit", "-q", "--allow-empty", "-m", `Antigo ${String(n).padStart(2, "0")}`);
  git("add", ".");
  git("commit", "-q", "-m", "Início");
  xvfb = await startXvfb();
  driver = await startDriver({ env: environment() });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("the project tools in the real window", { timeout: 400000 }, async (t) => {
  await t.test("opens the project's chat", async () => {
    s = await openWindow(driver);
    await newProjectChat("Ferramentas", project);
    await s.until(has("[data-testid=chat]", "Ferramentas"), { what: "the project's name in the chat" });
    await s.until("return document.querySelector('[data-testid=git-summary]')?.textContent.includes('main')", { what: "the git summary" });
    await dismissNotices();
  });

  await t.test("opens a file from the tree, edits it and saves it", async () => {
    await chatAction("open-files");
    await s.click("[data-testid=tree-row][data-path='notas.txt'] .tree-open");
    await s.waitFor("[data-testid=editor][data-path='notas.txt'] .cm-content");
    await s.until("return document.querySelector('[data-testid=editor] .cm-content')?.textContent.includes('primeira linha')");
    await s.click("[data-testid=editor] .cm-content");
    await typeKeys("segunda linha", [KEY.CTRL, KEY.END]); // Ctrl+End first
    await s.until("return document.querySelector('[data-testid=file-tab]')?.textContent.includes('•')", { what: "the unsaved mark" });
    await s.click("[data-testid=editor-save]");
    await s.until(noticeHas("notas.txt salvo."));
    const saved = readFileSync(path.join(project, "notas.txt"), "utf8");
    assert.match(saved, /primeira linha\n?segunda linha/);
    // The file's bar gives the size just written, not the one read.
    await s.until(`return document.querySelector('[data-testid=file-bar-info]')?.textContent.endsWith(' ${Buffer.byteLength(saved)} B')`, { what: "the saved size" });
    await shot("editor");
    await dismissNotices();
  });

  await t.test("stages and commits the file and finds the commit in the log", async () => {
    await s.click("[data-testid=panel-git]");
    await s.waitFor("[data-testid=git-file][data-path='notas.txt'][data-group=changes]");
    await shot("git-alteracoes");
    await s.click("[data-testid=git-file][data-path='notas.txt'][data-group=changes] [data-testid=git-stage]");
    await s.waitFor("[data-testid=git-file][data-path='notas.txt'][data-group=staged]");
    await s.type("[data-testid=git-message]", "Segunda linha nas notas");
    await s.click("[data-testid=git-commit]");
    await s.until(noticeHas("feito."));
    await s.click("[data-testid=git-tab-log]");
    await s.until("return [...document.querySelectorAll('[data-testid=git-commit-row]')].map((e) => e.textContent).join('|').includes('Segunda linha nas notas')");
    assert.equal(execFileSync("git", ["log", "-1", "--format=%s"], { cwd: project }).toString().trim(), "Segunda linha nas notas");
    await shot("git-historico");
    await dismissNotices();
    // The commit chosen outlives the panel leaving the screen.
    await s.click("[data-testid=git-commit-row]");
    await s.waitFor("[data-testid=git-show-path]");
    await s.click("[data-testid=panel-files]");
    await s.click("[data-testid=panel-git]");
    await s.click("[data-testid=git-tab-log]");
    await s.until("return document.querySelector('[data-testid=git-log] li.active')?.textContent.includes('Segunda linha nas notas')", { what: "the commit still chosen" });
    await s.waitFor("[data-testid=git-show-path]");
    await shot("git-commit-escolhido");
    // So does one chosen from the log's next page.
    await s.click("[data-testid=git-log-more]");
    await s.until("return [...document.querySelectorAll('[data-testid=git-log] li')].at(-1)?.textContent.includes('Antigo 01')", { what: "the log's next page" });
    await s.click("[data-testid=git-log] li:last-child [data-testid=git-commit-row]");
    await s.until("return document.querySelector('[data-testid=git-log] li.active')?.textContent.includes('Antigo 01')", { what: "the older commit chosen" });
    await s.click("[data-testid=panel-files]");
    await s.click("[data-testid=panel-git]");
    await s.click("[data-testid=git-tab-log]");
    await s.until("return document.querySelector('[data-testid=git-log] li.active')?.textContent.includes('Antigo 01')", { what: "the older commit still chosen" });
    await s.waitFor("[data-testid=git-log] li.active [data-testid=git-show-path]");
    // Brought into view by the panel itself, below the first page.
    const inView =
      "const row = document.querySelector('[data-testid=git-log] li.active').getBoundingClientRect();" +
      "const panel = document.getElementById('side-panel-content').getBoundingClientRect();" +
      "return row.top >= panel.top && row.bottom <= panel.bottom";
    await s.until(inView, { what: "the older commit's row in view" });
    await shot("git-commit-antigo-escolhido");
  });

  await t.test("types in a terminal and sees the answer", async () => {
    // The terminals' button sits in the conversation's header, behind the file's tab.
    await s.click("[data-testid=tab-chat]");
    await chatAction("open-terminal");
    await s.until("const e = document.querySelector('[data-testid=terminal] .xterm-screen'); return !!e && e.getBoundingClientRect().height > 40", { what: "the terminal's screen" });
    // The keys go to xterm's own input, as after a click into the terminal.
    await s.execute("document.querySelector('[data-testid=terminal] .xterm-helper-textarea').focus(); return 1");
    await typeKeys(`echo ok${KEY.ENTER}`);
    await s.until(
      "return [...document.querySelectorAll('[data-testid=terminal] .xterm-rows > div')].some((r) => r.textContent.trim() === 'ok')",
      { what: "the shell's answer" },
    );
    await shot("terminal");
  });

  await t.test("runs the diagnostics and jumps to the planted error", async () => {
    await s.click("[data-testid=panel-diagnostics]");
    await s.click("[data-testid=diagnostics-run]");
    await s.waitFor("[data-testid=problem-file][data-file='src/erro.ts'] [data-testid=problem]", { timeoutMs: 120000 });
    await shot("diagnosticos");
    // Counts in words: "1 erro, 0 avisos", never "erro(s)".
    assert.match(await s.text("[data-testid=problem-file][data-file='src/erro.ts'] h4"), /1 erro, 0 avisos$/);
    assert.doesNotMatch(await s.text("[data-testid=diagnostics-panel]"), /\(s\)/);
    await s.click("[data-testid=problem-file][data-file='src/erro.ts'] [data-testid=problem]");
    await s.until(editorAtError, { what: "the editor at the error's line" });
    await shot("diagnostico-no-editor");
    await s.click("[data-testid=tab-chat]");
  });

  await t.test("inserts a saved template into the prompt and sends it", async () => {
    await s.click("[data-testid=panel-templates]");
    await s.click("[data-testid=template][data-name=explicar] [data-testid=template-use]");
    await s.type("[data-testid=template-arg-arquivo]", "notas.txt");
    await s.click("[data-testid=template-insert]");
    await s.until("return document.querySelector('[data-testid=prompt]')?.value === 'Explique notas.txt em poucas linhas.'");
    await shot("modelo");
    await s.keys("[data-testid=prompt]", KEY.CTRL + KEY.ENTER); // Ctrl+Enter
    await s.until("return document.querySelectorAll('[data-testid=item-user]').length === 1 && !!document.querySelector('[data-testid=item-assistant]')");
    await s.until("return !document.querySelector('[data-testid=stop]')", { what: "the end of the turn" });
  });

  await t.test("summarises the conversation", async () => {
    await chatAction("summarize");
    await s.until("return document.querySelector('[data-testid=summary]')?.textContent.includes('Resumo falso.')", { what: "the summary" });
    await shot("resumo");
    await s.click("[data-testid=dialog-confirm]");
  });

  await t.test("scrolls up to read the agent's older history with its image", async () => {
    const scrollUp = "const c = document.querySelector('[data-testid=conversation]'); c.scrollTop = 0; c.dispatchEvent(new Event('scroll')); return 1";
    // Scrolled again on every look: a scroll that lands while the agent is
    // still finishing the summary's turn reads nothing, as in the window.
    await s.until(`${scrollUp.replace("return 1", "")}; return [...document.querySelectorAll('[data-testid=item-user] .bubble')].some((e) => e.textContent.startsWith('mensagem antiga 0:'))`, { what: "the first older page" });
    await s.until(`${scrollUp.replace("return 1", "")}; return document.querySelector('[data-testid=history-row]')?.dataset.state === 'done'`, { what: "the rest of the history" });
    await s.execute(scrollUp);
    await s.until("const i = document.querySelector('[data-testid=item-image] img'); return !!i && i.complete && i.naturalWidth === 1", { what: "the history's image" });
    await shot("historico-anterior");
  });

  await t.test("shows and changes the memory settings", async () => {
    await s.click("[data-testid=open-settings]");
    await s.click("[data-testid=tab-memory]");
    // Reading the settings runs the agent's config a few times over.
    await s.until("return document.querySelector('[data-testid=memory-backend]')?.value === 'local'", { what: "the one-time default", timeoutMs: 120000 });
    await s.until("return document.querySelector('[data-testid=hindsight-url]')?.value === 'http://127.0.0.1:9/api'");
    await shot("memoria");
    await addressesTypedUnderTwoBinaries();
    await s.click("[data-testid=close-settings]");
  });

  await t.test("explores the code graph and opens a node's file at its line", async () => {
    // Graphify's output, written here: 61 communities (the overview shows
    // 60 and says it was cut) and two nodes in the project's own files.
    const nodes = [
      { id: "total", label: "total", community: 0, source_file: "src/erro.ts", source_location: "L3" },
      { id: "um", label: "um", community: 0, source_file: "src/ok.ts", source_location: "L1" },
    ];
    for (let i = 0; i < 61; ++i) nodes.push({ id: `mod-${i}`, label: `Modulo ${i}`, community: i, community_name: `Grupo ${i}` });
    const links = [{ source: "total", target: "um", relation: "uses" }, { source: "mod-1", target: "um" }];
    mkdirSync(path.join(project, "graphify-out"), { recursive: true });
    writeFileSync(path.join(project, "graphify-out", "graph.json"), JSON.stringify({ nodes, links }));
    await dismissNotices();
    await s.click("[data-testid=panel-graph]");
    await s.waitFor("[data-testid=graph-community]");
    await s.until(has("[data-testid=graph-truncated]", "Resultado cortado: 60 de 61 comunidades."));
    await s.until(has("[data-testid=graph-panel]", "Grupo 0 ↔ Grupo 1"));
    await shot("grafo-visao-geral");
    await s.type("[data-testid=graph-search]", "total");
    await s.click("[data-testid=graph-search-submit]");
    await s.waitFor("[data-testid=graph-node][data-id=total] [data-testid=graph-node-open]");
    // Another panel and back: the search typed is still there.
    await s.click("[data-testid=panel-files]");
    await s.click("[data-testid=panel-graph]");
    await s.waitFor("[data-testid=graph-node][data-id=total] [data-testid=graph-node-open]");
    assert.equal(await s.execute("return document.querySelector('[data-testid=graph-search]').value"), "total");
    await shot("grafo-busca-mantida");
    await s.click("[data-testid=graph-node][data-id=total] [data-testid=graph-node-open]");
    await s.until(has("[data-testid=graph-edges]", "—uses→"));
    await shot("grafo-vizinhanca");
    await s.click(".graph-center [data-testid=graph-node-file]");
    await s.until(editorAtError, { what: "the editor at the node's line" });
    await shot("grafo-no-editor");
    await s.click("[data-testid=tab-chat]");
  });

  await t.test("opens an outside tool in a terminal emulator in the project folder", async () => {
    await dismissNotices();
    await s.click("[data-testid=panel-tools]");
    await s.waitFor("[data-testid=tool][data-tool=vund] [data-testid=tool-open]:not([disabled])");
    await shot("ferramentas");
    await s.click("[data-testid=tool][data-tool=vund] [data-testid=tool-open]");
    await s.until(noticeHas("Vund aberto em um terminal externo."));
    const log = path.join(root, "terminal.log");
    await waitUntil(() => existsSync(log), "the fake terminal's log");
    const [folder, flag, tool] = readFileSync(log, "utf8").split("\n");
    assert.equal(folder, realpathSync(project));
    assert.equal(flag, "-e");
    assert.equal(path.basename(tool), "vund");
  });
});
