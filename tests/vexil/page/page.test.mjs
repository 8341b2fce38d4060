// @ts-check
// The map page in Debian's headless Chromium with every network request
// blocked (the page must be self-contained): drawn from a real build of a
// fixture codebase, opened as a file and embedded in a test parent with
// ?embed=tarvo.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

import { ENGINE, fixture } from "../js/helpers.mjs";
import { freePort } from "../js/mapserver.mjs";

const CHROMIUM = "/usr/bin/chromium";
const require = createRequire(import.meta.url);
/** @type {any} */
let playwright = null;
try {
  playwright = require(path.join(ENGINE, "..", "..", "vexil-vendor", "node_modules", "playwright-core"));
} catch {}
const skip = !existsSync(CHROMIUM) ? "no " + CHROMIUM : !playwright ? "playwright-core is not installed (npm ci in resources/vexil-vendor)" : false;

const TRICKY = "Ends early? </script><script>window.broken = 1</script> and a \u2028line\u2029 separator";
const ARCH = {
  project: { name: "Shop", summary: "Sells things." }, language: "pt-BR",
  nodes: [
    { id: "api", label: "Server", kind: "service", paths: ["api/**"], summary: "Answers the site." },
    { id: "api.routes", label: "Endpoints", kind: "service", parent: "api", paths: ["api/routes"], summary: TRICKY },
    { id: "web", label: "Site", kind: "ui", paths: ["web/src/**"], summary: "What shoppers see." },
  ],
  flows: [{ id: "buy", title: "Buying", steps: [{ node: "web", note: "asks" }, { node: "api/routes/orders.js", note: "answers" }] }],
};
const PLAN = {
  source: "docs/prd.md", language: "pt-BR",
  files: [
    { path: "web/app/cart/page.tsx", name: "Carrinho", description: "Mostra o carrinho.", screen: "/cart", calls: ["POST /api/orders"] },
    { path: "api/orders.ts", name: "Pedidos", description: "Cria pedidos.", data: ["db"] },
  ],
  questions: [{ question: "Quem pode reembolsar?", about: ["api"] }],
  endpoints: [{ method: "POST", path: "/api/orders", file: "api/orders.ts", name: "Criar pedido", access: "public" }],
};
const PLAN_ARCH = { project: { name: "Loja" }, nodes: [{ id: "web", label: "Site", kind: "ui", paths: ["web"] }, { id: "api", label: "Servidor", kind: "service", paths: ["api"] }, { id: "db", label: "Banco", kind: "data" }] };
const PARENT = `<!doctype html><html><body>
<iframe id="map" src="index.html?embed=tarvo" style="width:1200px;height:800px"></iframe>
<script>
window.got = [];
window.addEventListener("message", function (e) { if (e.source === document.getElementById("map").contentWindow) window.got.push(e.data); });
window.send = function (data) { document.getElementById("map").contentWindow.postMessage(data, "*"); };
</script></body></html>`;

describe("the map page in Chromium", { skip }, () => {
  /** @type {string} */
  let page;
  /** @type {any} */
  let browser;
  /** @type {string[]} */
  const outside = [];

  before(async () => {
    const root = fixture("fullstack", ["."]);
    const node = (/** @type {string} */ script, /** @type {string[]} */ args = []) => {
      const r = spawnSync(process.execPath, [path.join(ENGINE, "scripts", script), root, ...args], { cwd: root, encoding: "utf8", env: { ...process.env, VEXIL_AGENT: "", CODEX_THREAD_ID: "", CODEX_SESSION_ID: "" } });
      assert.equal(r.status, 0, r.stderr);
    };
    node("scan.mjs");
    const map = path.join(root, ".tarvo", "orvix");
    mkdirSync(map, { recursive: true });
    writeFileSync(path.join(map, "architecture.json"), JSON.stringify(ARCH));
    node("build.mjs", ["--no-claude-md"]);
    writeFileSync(path.join(map, "parent.html"), PARENT);
    page = pathToFileURL(path.join(map, "index.html")).href;
    browser = await playwright.chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--allow-file-access-from-files"] });
  });
  after(async () => {
    await browser?.close();
  });

  /** A fresh browser context with the network blocked; `seen` marks the tour as seen already, `stored` is put in the page's storage as it is. */
  async function open(/** @type {string} */ url, { seen = true, stored = /** @type {Record<string, string>} */ ({}) } = {}) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    await context.route(/^(https?|wss?):/, (/** @type {any} */ route) => {
      outside.push(route.request().url());
      return route.abort();
    });
    if (seen) await context.addInitScript(() => localStorage.setItem("tour-seen:Shop", "true"));
    await context.addInitScript((/** @type {Record<string, string>} */ items) => Object.entries(items).forEach(([k, v]) => localStorage.setItem(k, v)), stored);
    const tab = await context.newPage();
    /** @type {string[]} */
    const errors = [];
    tab.on("pageerror", (/** @type {Error} */ e) => errors.push(e.message));
    await tab.goto(url);
    return { context, tab, errors };
  }
  const ready = (/** @type {any} */ frame) => frame.waitForSelector("body[data-ready]");

  test("draws the root board offline, with the model intact", async () => {
    const { context, tab, errors } = await open(page);
    await ready(tab);
    await tab.waitForSelector('.vx-card[data-id="n:api"]');
    await tab.waitForSelector('.vx-card[data-id="n:web"]');
    assert.equal(await tab.evaluate(() => window.VEXIL.nodes.find((/** @type {any} */ n) => n.id === "api.routes").summary), TRICKY);
    assert.equal(await tab.evaluate(() => /** @type {any} */ (window).broken), undefined);
    assert.equal(await tab.evaluate(() => Object.isFrozen(window.Vexil) && window.Vexil.version), 1);
    assert.equal(await tab.title(), "Orvix · Shop");
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  test("a stored preference of another shape reads as its default", async () => {
    const shown = async (/** @type {Record<string, string>} */ stored) => {
      const { context, tab, errors } = await open(page, { stored });
      await ready(tab);
      const kinds = await tab.$$eval("#vx-kinds input", (/** @type {any[]} */ boxes) => boxes.map((b) => b.checked));
      const technical = await tab.evaluate(() => window.Vexil.technical());
      await context.close();
      return { kinds, technical, errors };
    };
    const plain = await shown({});
    assert.ok(plain.kinds.length > 0 && plain.kinds.every(Boolean));
    for (const raw of ["{}", "5", '"call"', "true", "not json"]) {
      assert.deepEqual(await shown({ "vexil:kinds": raw, "vexil:technical": '"false"' }), plain, raw);
    }
  });

  test("a part opens and Backspace goes up; / opens the palette", async () => {
    const { context, tab } = await open(page);
    await ready(tab);
    await tab.dblclick('.vx-card[data-id="n:api"]');
    await tab.waitForSelector('body[data-board="n:api"]');
    await tab.waitForSelector('.vx-card[data-id="n:api.routes"]');
    await tab.click("#vx-main", { position: { x: 5, y: 5 } });
    await tab.keyboard.press("Backspace");
    await tab.waitForSelector('body[data-board="root"]');
    await tab.keyboard.press("/");
    await tab.waitForSelector("#vx-palette:not([hidden])");
    await tab.keyboard.type("orders");
    await tab.waitForSelector('#vx-palette-list li[data-id="f:api/routes/orders.js"]');
    await tab.keyboard.press("Escape");
    await tab.waitForSelector("#vx-palette", { state: "hidden" });
    await context.close();
  });

  test("served by the map server: the settings are injected and the palette finds an item through the look-up code", async () => {
    const map = path.dirname(fileURLToPath(page));
    // A free port; the server takes the next one if it is taken meanwhile.
    const port = await freePort();
    const server = spawn(process.execPath, [path.join(map, "serve.mjs"), "--no-open", "--port", String(port), "--engine", "codex", "--codex", "/nonexistent/codex"], { stdio: "ignore" });
    try {
      // Waits for the server's own record, written once it listens.
      /** @type {any} */
      let rec = null;
      const end = Date.now() + 60_000;
      while (rec?.pid !== server.pid && server.exitCode === null && Date.now() < end) {
        await new Promise((r) => setTimeout(r, 50));
        try { rec = JSON.parse(readFileSync(path.join(map, ".cache", "server.json"), "utf8")); } catch {}
      }
      assert.equal(rec?.pid, server.pid);
      const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      await context.route(/^(https?|wss?):/, (/** @type {any} */ route) => (route.request().url().startsWith(rec.url + "/") ? route.continue() : route.abort()));
      await context.addInitScript(() => localStorage.setItem("tour-seen:Shop", "true"));
      const tab = await context.newPage();
      await tab.goto(rec.url + "/");
      await ready(tab);
      assert.equal(await tab.evaluate(() => /** @type {any} */ (window).VEXIL_SERVER.token.length), 32);
      assert.equal(await tab.getAttribute("#vx-askbar", "data-state"), "missing");
      await tab.keyboard.press("/");
      await tab.waitForSelector("#vx-palette:not([hidden])");
      await tab.keyboard.type("orders");
      await tab.waitForSelector('#vx-palette-list li[data-id="f:api/routes/orders.js"]');
      await context.close();
    } finally {
      server.kill("SIGTERM");
    }
  });

  test("a flow plays step by step in the flow bar; Escape stops it", async () => {
    const { context, tab } = await open(page);
    await ready(tab);
    await tab.selectOption("#vx-flows", { label: "Buying" });
    await tab.waitForSelector("#vx-flowbar:not([hidden])");
    assert.match(await tab.innerText("#vx-flowbar"), /Buying\s*1\/2 · Site: asks/);
    await tab.waitForSelector('body[data-board="root"] .vx-card.lit[data-id="n:web"]');
    await tab.keyboard.press("ArrowRight");
    await tab.waitForSelector('body[data-board="n:api.routes"]');
    assert.match(await tab.innerText("#vx-flowbar"), /2\/2 · Orders: answers/);
    await tab.keyboard.press("Escape");
    await tab.waitForSelector("#vx-flowbar", { state: "hidden" });
    await context.close();
  });

  test("the theme survives a reload; opened as a file, asking is unavailable", async () => {
    const { context, tab } = await open(page);
    await ready(tab);
    const before = await tab.getAttribute("html", "data-theme-mode");
    assert.equal(before, "auto");
    await tab.click("#vx-theme");
    assert.equal(await tab.getAttribute("html", "data-theme-mode"), "light");
    await tab.reload();
    await ready(tab);
    assert.equal(await tab.getAttribute("html", "data-theme-mode"), "light");
    assert.equal(await tab.getAttribute("html", "data-theme"), "light");
    assert.equal(await tab.getAttribute("#vx-ask-input", "placeholder"), "Perguntas indisponíveis");
    assert.equal(await tab.isDisabled("#vx-ask-input"), true);
    await context.close();
  });

  test("embedded: a card's Ask posts ask-agent; stale counts show and clear the bar", async () => {
    const { context, tab } = await open(page.replace(/index\.html$/, "parent.html"));
    const frame = tab.frameLocator("#map");
    await frame.locator("body[data-ready]").waitFor();
    await frame.locator('.vx-card[data-id="n:api"]').click();
    await frame.locator('#vx-panel [data-action="ask"]').click();
    await frame.locator("#vx-toast", { hasText: "Enviado ao Tarvo" }).waitFor();
    const got = await tab.evaluate(() => /** @type {any} */ (window).got);
    assert.deepEqual(got, [{
      source: "orvix", version: 1, type: "ask-agent",
      prompt: 'No Orvix deste projeto, me explique "Server" (parte, api/**): o que faz, como se conecta ao resto do sistema e onde eu mexeria para mudá-lo.',
    }]);
    await frame.locator('.vx-card[data-id="n:api"]').dblclick();
    await frame.locator('body[data-board="n:api"]').waitFor();
    await frame.locator('.vx-card[data-id="f:api/app.js"]').click();
    await frame.locator('#vx-panel [data-action="open-file"]').click();
    // A posted message reaches the parent a task later than the click.
    await tab.waitForFunction(() => /** @type {any} */ (window).got.at(-1)?.type === "open-file");
    assert.deepEqual((await tab.evaluate(() => /** @type {any} */ (window).got)).at(-1), { source: "orvix", version: 1, type: "open-file", path: "api/app.js" });
    const bar = frame.locator("#vx-stale");
    await tab.evaluate(() => /** @type {any} */ (window).send({ source: "tarvo", type: "stale", changedFiles: 3, commits: 1, extra: 1 }));
    await tab.evaluate(() => /** @type {any} */ (window).send({ source: "tarvo", type: "stale", changedFiles: -1, commits: 1 }));
    await tab.evaluate(() => /** @type {any} */ (window).send({ source: "tarvo", type: "stale", changedFiles: 3, commits: 1 }));
    await bar.waitFor({ state: "visible" });
    assert.match(await bar.innerText(), /O mapa está desatualizado · 3 arquivos mudaram/);
    await tab.evaluate(() => /** @type {any} */ (window).send({ source: "tarvo", type: "stale", changedFiles: 0, commits: 2 }));
    await frame.locator("#vx-stale", { hasText: "2 commits novos" }).waitFor();
    await frame.locator("#vx-stale-update").click();
    await tab.waitForFunction(() => /** @type {any} */ (window).got.at(-1)?.type === "update");
    assert.deepEqual((await tab.evaluate(() => /** @type {any} */ (window).got)).at(-1), { source: "orvix", version: 1, type: "update" });
    await tab.evaluate(() => /** @type {any} */ (window).send({ source: "tarvo", type: "stale", changedFiles: 0, commits: 0 }));
    await bar.waitFor({ state: "hidden" });
    await context.close();
  });

  test("a blueprint: the pill, build and resolve requests, the screens lens, a dismissal kept on this device", async () => {
    const root = mkdtempSync(path.join(tmpdir(), "vexil-page-blueprint-"));
    const map = path.join(root, ".tarvo", "orvix");
    mkdirSync(map, { recursive: true });
    writeFileSync(path.join(map, "plan.json"), JSON.stringify(PLAN));
    writeFileSync(path.join(map, "architecture.json"), JSON.stringify(PLAN_ARCH));
    for (const script of ["plan.mjs", "build.mjs"]) {
      const r = spawnSync(process.execPath, [path.join(ENGINE, "scripts", script), root, "--no-claude-md"].slice(0, script === "plan.mjs" ? 2 : 3), { cwd: root, encoding: "utf8", env: { ...process.env, VEXIL_AGENT: "" } });
      assert.equal(r.status, 0, r.stderr + r.stdout);
    }
    writeFileSync(path.join(map, "parent.html"), PARENT);
    const { context, tab } = await open(pathToFileURL(path.join(map, "parent.html")).href);
    const frame = tab.frameLocator("#map");
    await frame.locator("body[data-ready]").waitFor();
    assert.equal(await frame.locator("#vx-blueprint-pill").innerText(), "Blueprint");
    await frame.locator('.vx-card[data-id="n:api"]').click();
    await frame.locator('#vx-panel [data-action="build"]').click();
    await tab.waitForFunction(() => /** @type {any} */ (window).got?.at(-1)?.type === "build");
    const built = (await tab.evaluate(() => /** @type {any} */ (window).got)).at(-1);
    assert.equal(built.type, "build");
    assert.equal(built.title, "Construir Servidor");
    assert.match(built.prompt, /api\/orders\.ts: Cria pedidos\./);
    await frame.locator("#vx-screens").click();
    await frame.locator('[data-screen]').first().click();
    await frame.locator('body[data-board="answer"] .vx-card[data-id="f:web/app/cart/page.tsx"]').waitFor();
    const health = frame.locator("#vx-health");
    assert.equal(await health.innerText(), "Revisão do projeto 0 · 2 · 0");
    await health.click();
    await frame.locator('[data-issue="plan-open-writes"] [data-action="fix"]').click();
    await tab.waitForFunction(() => /** @type {any} */ (window).got?.at(-1)?.type === "fix");
    const fix = (await tab.evaluate(() => /** @type {any} */ (window).got)).at(-1);
    assert.equal(fix.type, "fix");
    assert.ok(fix.prompt.length > 0);
    await frame.locator('[data-issue="plan-open-writes"] [data-action="draft"]').click();
    assert.equal(await frame.locator("#vx-draft").innerText(), "Alteração (1)");
    tab.once("dialog", (/** @type {any} */ d) => d.accept("decidido"));
    await frame.locator('[data-issue="plan-open-writes"] button', { hasText: "Dispensar" }).click();
    await frame.locator("#vx-health", { hasText: "Revisão do projeto 0 · 1 · 0" }).waitFor();
    await tab.reload();
    await tab.frameLocator("#map").locator("#vx-health", { hasText: "Revisão do projeto 0 · 1 · 0" }).waitFor();
    const key = await tab.evaluate(() => Object.keys(localStorage).find((k) => k.startsWith("health-dismissed:")));
    await context.close();
    assert.ok(key);
    // Dismissals kept on this device in another shape dismiss nothing.
    for (const raw of ['[{"id":"plan-open-writes","locations":"x"},null,5]', '[{"id":"plan-open-writes","locations":{"a":1}}]', '{"id":"plan-open-writes"}']) {
      const again = await open(pathToFileURL(path.join(map, "parent.html")).href, { stored: { [key]: raw } });
      await again.tab.frameLocator("#map").locator("#vx-health", { hasText: "Revisão do projeto 0 · 2 · 0" }).waitFor({ timeout: 10_000 });
      assert.deepEqual(again.errors, [], raw);
      await again.context.close();
    }
    rmSync(root, { recursive: true, force: true });
  });

  test("served with an agent: an answer becomes a board, continued in Tarvo; a requested flow is saved and played", async () => {
    const html = readFileSync(fileURLToPath(page), "utf8");
    const settings = { token: "0123456789abcdef0123456789abcdef", cli: true, engine: "vund", want: "vund", version: "1.2.3", model: null, change: false };
    const served = html.replace("</head>", "<script>window.VEXIL_SERVER = " + JSON.stringify(settings) + ";</script></head>");
    const ANSWER = {
      title: "Como os pedidos andam", answer: "O [[n:web]] chama [[f:api/routes/orders.js]].",
      items: [{ id: "n:web", note: "pede" }, { id: "f:api/routes/orders.js", note: "responde" }, { id: "r:1", note: "lista" }], followups: ["E o login?", "E os testes?"], session: "s1",
    };
    const FLOW = { title: "Listar pedidos", steps: [{ id: "n:web", note: "pede" }, { id: "r:1", note: "lista" }, { id: "f:api/app.js", note: "monta" }] };
    /** @type {any[]} */
    const asked = [];
    /** @type {any[]} */
    const saved = [];
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    await context.addInitScript(() => localStorage.setItem("tour-seen:Shop", "true"));
    await context.route(/^(https?|wss?):/, async (/** @type {any} */ route) => {
      const req = route.request();
      const url = new URL(req.url());
      if (url.host !== "127.0.0.1:4378") return route.abort();
      if (url.pathname === "/" || url.pathname === "/index.html") return route.fulfill({ contentType: "text/html", body: served });
      if (url.pathname === "/parent.html") return route.fulfill({ contentType: "text/html", body: PARENT.replace("index.html?embed=tarvo", "/?embed=tarvo") });
      if (url.pathname === "/api/events") return undefined; // stays open, as a live server's stream does
      if (url.pathname === "/api/flows") { saved.push({ token: req.headers()["x-vexil-token"], body: req.postDataJSON() }); return route.fulfill({ contentType: "application/json", body: '{"flows":[]}' }); }
      if (url.pathname === "/api/ask") {
        const body = req.postDataJSON();
        asked.push({ token: req.headers()["x-vexil-token"], body });
        const record = body.mode === "flow" ? FLOW : ANSWER;
        return route.fulfill({ contentType: "text/event-stream", body: 'event: start\ndata: {"id":"a1"}\n\nevent: progress\ndata: {"text":"Lendo o mapa"}\n\nevent: answer\ndata: ' + JSON.stringify(record) + "\n\n" });
      }
      return route.fulfill({ status: 404, body: "" });
    });
    const tab = await context.newPage();
    await tab.goto("http://127.0.0.1:4378/parent.html");
    const frame = tab.frameLocator("#map");
    await frame.locator("body[data-ready]").waitFor();
    assert.equal(await frame.locator("#vx-askbar").getAttribute("data-state"), "ready");
    assert.match(await frame.locator("#vx-ask-engine").innerText(), /vund 1\.2\.3/);
    await frame.locator("#vx-ask-input").fill("Como funcionam os pedidos?");
    await frame.locator("#vx-ask-input").press("Enter");
    await frame.locator('body[data-board="answer"] .vx-card[data-id="r:1"]').waitFor();
    assert.equal(await frame.locator(".vx-card").count(), 3);
    assert.equal(asked[0].token, settings.token);
    assert.equal(asked[0].body.mode, "ask");
    assert.equal(asked[0].body.question, "Como funcionam os pedidos?");
    assert.match(asked[0].body.session, /^[0-9a-f]{16}$/);
    assert.match(await frame.locator("#vx-panel").innerText(), /O Site chama Orders\./);
    await frame.locator('#vx-panel [data-action="continue"]').click();
    await tab.waitForFunction(() => /** @type {any} */ (window).got?.at(-1)?.type === "ask-agent");
    const cont = (await tab.evaluate(() => /** @type {any} */ (window).got)).at(-1);
    assert.equal(cont.type, "ask-agent");
    assert.equal(cont.prompt.split("\n\n")[0], 'Perguntei ao Orvix deste projeto: "Como funcionam os pedidos?"');
    assert.match(cont.prompt, /\n\nPartes do código envolvidas:\n- "Site" \(parte, web\/src\/\*\*\)\n/);
    assert.match(cont.prompt, /\n\nVamos continuar a partir daqui\.$/);
    await frame.locator("#vx-ask-input").fill("Como um pedido é listado?");
    await frame.locator("#vx-ask-flow").click();
    await frame.locator("#vx-flowbar", { hasText: "Listar pedidos" }).waitFor();
    assert.equal(asked[1].body.mode, "flow");
    for (let i = 0; i < 100 && !saved.length; i++) await tab.waitForTimeout(50);
    assert.deepEqual(saved[0].body.flow.steps.map((/** @type {any} */ x) => x.ref), ["n:web", "route:GET /api/orders", "f:api/app.js"]);
    assert.equal(saved[0].token, settings.token);
    await context.close();
  });

  test("the tour starts by itself once", async () => {
    const { context, tab } = await open(page, { seen: false });
    await ready(tab);
    await tab.waitForSelector("#vx-tour");
    assert.match(await tab.innerText("#vx-tour"), /Comece aqui/);
    await tab.reload();
    await ready(tab);
    await tab.waitForTimeout(1200);
    assert.equal(await tab.locator("#vx-tour").count(), 0);
    await context.close();
  });
});
