// The code-map panel in the real window: the map's state and the project's
// newest diagram, a generation started from the panel whose progress shows
// live and which the user cancels, and the map opened inside the panel (its
// page, served here, hears how stale the map is, and its request reaches the
// chat only once confirmed; a second request waits until the first question
// is answered), then stopped; in a project without a map, a
// generation that ends without one says so, with the engine's own report and
// the log lines it received. The scripts are played by the fake
// node (tests/fixtures/vexil/node) over the engine's stand-in scripts
// (tests/fixtures/vexil-overlay). The page also tries to download a file,
// which the window never saves. Each step leaves a screenshot in
// TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "../fixtures");
const out = shotsFolder("codemap");

let root, project, unmapped, xvfb, driver, s, server;
// What the served map page heard from the window.
const heard = [];
// Times the page asked for the file it tries to download.
let downloadAsked = 0;

// The stand-in of the map's page: it reports each message of its parent to
// the server, asks the agent a question when its button is pressed, and
// tries to download a file into the user's folders.
const PAGE = `<!doctype html><meta charset="utf-8"><title>Mapa</title>
<iframe hidden src="/download"></iframe>
<button id="ask" onclick="parent.postMessage({ source: 'orvix', version: 1, type: 'ask-agent', prompt: 'Explique a loja' }, '*')">Perguntar</button>
<script>addEventListener("message", (e) => fetch("/heard?m=" + encodeURIComponent(JSON.stringify(e.data))));</script>`;
const { shot, dismissNotices, chatAction, newProjectChat } = windowPage(() => s, out);

// The generator reports two phases and a tool call, then waits to be
// cancelled and answers SIGTERM by ending without a "done" of its own.
const GENERATOR = [
  { read_input: true },
  { out: JSON.stringify({ type: "progress", phase: "scan", label: "Lendo o código", described: 0, total: 0, percent: 10 }) },
  { out: JSON.stringify({ type: "log", text: "bash node scan.mjs" }) },
  { out: JSON.stringify({ type: "progress", phase: "structure", label: "Montando a estrutura", described: 0, total: 0, percent: 25 }) },
  { sleep: 120 },
];

// A run in a project without a map: the engine reports its end without a
// map after two tool calls and the agent's failure, which its log says.
const FAILED_GENERATION = [
  { read_input: true },
  { out: JSON.stringify({ type: "progress", phase: "scan", label: "Lendo os arquivos do projeto", described: 0, total: 0, percent: 10 }) },
  { out: JSON.stringify({ type: "log", text: "bash: $ node scan.mjs" }) },
  { out: JSON.stringify({ type: "log", text: "read: src/app.ts" }) },
  { out: JSON.stringify({ type: "log", text: "Erro: a cota do provedor acabou" }) },
  { out: JSON.stringify({ type: "done", ok: false, error: "O agente parou antes de terminar (tempo esgotado?).", cancelled: false, mapReady: false, touchedOutside: [] }) },
  { exit: 1 },
];

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-codemap-"));
  project = path.join(root, "projeto");
  write(path.join(project, "src", "app.ts"), "export const app = 1;\n");
  unmapped = path.join(root, "sem-mapa");
  write(path.join(unmapped, "src", "app.ts"), "export const app = 2;\n");
  write(path.join(project, ".archify", "2026-loja", "loja.html"), "<!doctype html><title>Loja</title>\n");
  write(path.join(project, ".tarvo", "orvix", ".cache", "placeholder"), "");
  write(path.join(project, ".tarvo", "orvix", "index.html"), "<!doctype html><title>Mapa</title>\n");
  // The engine's own serve script, so that the stop runs it.
  const serve = path.join(here, "../../resources/node/vexil-engine/assets/serve.mjs");
  write(path.join(project, ".tarvo", "orvix", "serve.mjs"), readFileSync(serve, "utf8"));
  server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (url.pathname === "/heard") heard.push(JSON.parse(url.searchParams.get("m") ?? "null"));
    if (url.pathname === "/download") {
      downloadAsked++;
      res.writeHead(200, { "content-type": "application/octet-stream", "content-disposition": 'attachment; filename="plantado-pelo-mapa.txt"' });
      return res.end("plantado\n");
    }
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(url.pathname === "/heard" ? "" : PAGE);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  write(path.join(project, ".tarvo", "orvix", ".cache", "server.json"), JSON.stringify({ url: `http://127.0.0.1:${port}/` }));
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
        // The mapped project's run updates its map; the other draws one.
        FAKE_NODE_PLAYS: JSON.stringify({
          update: GENERATOR,
          "generate.mjs": FAILED_GENERATION,
          "open.mjs": [{ out: JSON.stringify({ url: `http://127.0.0.1:${port}/`, askAvailable: true, opened: false, engine: "vund" }) }],
          "serve.mjs": [{ exit: 0 }],
        }),
        FAKE_NODE_LOG: path.join(root, "node.log"),
        // A busy machine may take a while to start the fake (a Python script).
        TARVO_TEST_NODE_PROBE_MS: "10000",
      },
    }),
  });
});

const ASK_QUESTION = "O mapa preparou uma pergunta para o agente. Colocar no campo do chat para você revisar e enviar?";
const UPDATE_QUESTION = "O mapa pede para ser atualizado. Gerar o mapa de novo agora?";

// The page asks for an update while the window shows its first question.
// A listener of the test's own, added after the window's, tells when the
// window has heard it; the open dialog must still be the first.
async function askAgainWhileOpen(frame) {
  await s.execute("addEventListener('message', (e) => { if (e.data?.type === 'update') window.heardUpdate = true; }); return 1");
  await s.command("POST", "/frame", { id: frame });
  await s.execute("parent.postMessage({ source: 'orvix', version: 1, type: 'update' }, '*'); return 1");
  await s.command("POST", "/frame/parent", {});
  await s.until("return window.heardUpdate === true", { what: "the second request heard" });
  assert.equal(await s.text("[data-testid=dialog] .dialog-body"), ASK_QUESTION, "the first question stays");
  assert.equal(await s.execute("return document.querySelectorAll('[data-testid=dialog]').length"), 1);
}

after(() => closeWindow({ session: s, driver, xvfb, servers: [server], root, lastShot: out }));

test("the code map panel in the real window", { timeout: 280000 }, async (t) => {
  await t.test("shows the map's state and the newest diagram", async () => {
    s = await openWindow(driver);
    await newProjectChat("Mapa", project);
    await dismissNotices();
    await chatAction("open-files");
    await s.click("[data-testid=panel-map]");
    await s.until(has("[data-testid=codemap-headline]", "Mapa pronto, atualizado em"), { what: "the map's state" });
    await s.until(has("[data-testid=codemap-diagram]", ".archify/2026-loja/loja.html"), { what: "the newest diagram" });
    await shot("estado");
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

  await t.test("opens the map inside the panel, confirms its request and stops it", async () => {
    await s.click("[data-testid=codemap-open]");
    await s.waitFor("[data-testid=codemap-frame]");
    await s.until(has("[data-testid=codemap-server]", "127.0.0.1"), { what: "the server's address" });
    const deadline = Date.now() + 30000;
    while (!heard.some((m) => m?.source === "tarvo" && m?.type === "stale") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(heard.find((m) => m?.type === "stale"), { source: "tarvo", type: "stale", changedFiles: 0, commits: 0 });
    await shot("mapa-aberto");
    // The page's button, pressed inside its frame.
    await s.execute("document.querySelector('[data-testid=codemap-frame]').focus(); return 1");
    const frame = await s.execute("return document.querySelector('[data-testid=codemap-frame]')");
    await s.command("POST", "/frame", { id: frame });
    await s.click("#ask");
    await s.command("POST", "/frame/parent", {});
    await s.waitFor("[data-testid=dialog-confirm]");
    await shot("pedido-do-mapa");
    // The page asks again while its question is open: the second request
    // waits, and the click meant for the first answers the first.
    await askAgainWhileOpen(frame);
    await s.click("[data-testid=dialog-confirm]");
    await s.until("return document.querySelector('#prompt')?.value.includes('Explique a loja')", { what: "the prompt filled" });
    await s.until(has("[data-testid=dialog] .dialog-body", UPDATE_QUESTION), { what: "the waiting request" });
    await shot("pedido-na-fila");
    await s.click("[data-testid=dialog-cancel]");
    await s.until("return !document.querySelector('[data-testid=dialog]')", { what: "the waiting request answered" });
    assert.ok(await s.execute(has("[data-testid=codemap-result]", "Geração do Orvix cancelada.")), "the refused update started nothing");
    await s.click("[data-testid=codemap-stop]");
    await s.until("return !document.querySelector('[data-testid=codemap-frame]')", { what: "the map closed" });
    await shot("parado");
    // The download was asked for while the map was open, and saved nowhere
    // (with no Downloads folder configured, the web view would save into the home).
    assert.ok(downloadAsked > 0, "the page asked for its download");
    assert.ok(!existsSync(path.join(root, "home", "plantado-pelo-mapa.txt")), "no download saved into the home");
  });

  await t.test("a run that ends without a map says so, with the engine's report and its log", async () => {
    await newProjectChat("Sem mapa", unmapped);
    await dismissNotices();
    await s.until(has("[data-testid=codemap-headline]", "Este projeto ainda não tem um Orvix."), { what: "the other project's state" });
    await s.click("[data-testid=codemap-generate]");
    await s.until("return document.querySelector('[data-testid=codemap-result]')?.dataset.tone === 'failed'", { what: "the run's end" });
    assert.equal(await s.text("[data-testid=codemap-result] p"), "O agente encerrou sem dar uma resposta final, e nenhum mapa novo foi gerado.");
    // The log said why: the engine's guess of a time limit is not repeated.
    assert.equal(await s.text("[data-testid=codemap-reported]"), "O gerador informou: Erro: a cota do provedor acabou");
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=codemap-generation] progress').length"), 0, "no bar after the end");
    await s.click("[data-testid=codemap-log-details] summary");
    await s.until("return document.querySelector('[data-testid=codemap-log]')?.textContent === 'bash: $ node scan.mjs\\nread: src/app.ts\\nErro: a cota do provedor acabou'", { what: "the log lines received" });
    await s.until("return !document.querySelector('[data-testid=codemap-generate]').disabled", { what: "the button again" });
    await shot("sem-mapa");
  });
});
