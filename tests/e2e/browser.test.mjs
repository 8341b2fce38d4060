// The browser panel in the real window, against a stand-in browser host
// served here: the project's runtime record points at it, so every action
// of the panel reaches it through managed_browser_action. An address typed
// and sent, the page's screenshot shown and clicked at a point, a field
// filled, Enter pressed, back, reload and stop, and the browser handed to
// the agent as a project MCP server from the command line the native side
// answers (the Node.js here is tests/fixtures/managed_browser/node). Each
// step leaves a screenshot in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, realpathSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "../fixtures/managed_browser");
const out = shotsFolder("browser");
const IDENTIFIER = "com.darvel.vundstudio";
const TOKEN = "5e".repeat(32);
const SCREENSHOT = readFileSync(path.join(fixtures, "page.jpg")).toString("base64");

let root, project, xvfb, driver, s, server;
// Every action the stand-in host received, in order.
const received = [];
const { shot, dismissNotices, chatAction, fill, newProjectChat } = windowPage(() => s, out);

function pageReply(action) {
  if (action === "stop") return { running: false };
  return {
    running: true,
    url: "https://exemplo.test/",
    title: `Página depois de ${action}`,
    text: "Olá",
    elements: [],
    screenshot: SCREENSHOT,
    width: 1280,
    height: 800,
  };
}

async function receivedAction(action) {
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    const found = received.findLast((r) => r.action === action);
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`the host never received ${action}`);
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-browser-"));
  project = path.join(root, "projeto");
  mkdirSync(project);
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      if (req.headers.authorization !== `Bearer ${TOKEN}` || req.url !== "/action") {
        res.writeHead(403).end();
        return;
      }
      const request = JSON.parse(body);
      received.push(request);
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(pageReply(request.action)));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const key = createHash("sha256").update(realpathSync(project).toLowerCase()).digest("hex").slice(0, 24);
  const record = { pid: 1, url: `http://127.0.0.1:${server.address().port}/action`, token: TOKEN };
  write(path.join(root, "xdg-data", IDENTIFIER, "browsers", key, "runtime.json"), JSON.stringify(record));
  xvfb = await startXvfb();
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, bin: [fixtures] }) });
});

after(() => closeWindow({ session: s, driver, xvfb, servers: [server], root, lastShot: out }));

test("the browser panel in the real window", { timeout: 280000 }, async (t) => {
  await t.test("navigates from the address bar and shows the page", async () => {
    s = await openWindow(driver);
    await newProjectChat("Browser", project);
    await dismissNotices();
    await chatAction("open-files");
    await s.click("[data-testid=panel-browser]");
    await s.waitFor("[data-testid=browser-panel]");
    await fill("[data-testid=browser-address]", "exemplo.test");
    await s.click("[data-testid=browser-go]");
    await s.until(has("[data-testid=browser-title]", "Página depois de navigate"), { what: "the page's title" });
    await s.waitFor("[data-testid=browser-shot]");
    assert.deepEqual((await receivedAction("navigate")).args, { url: "https://exemplo.test" });
    assert.equal(await s.execute("return document.querySelector('[data-testid=browser-address]').value"), "https://exemplo.test/");
    await shot("pagina");
  });

  await t.test("a click on the screenshot reaches the same point of the page", async () => {
    const at = await s.execute(`
      const img = document.querySelector('[data-testid=browser-shot]');
      const box = img.getBoundingClientRect();
      const x = box.left + box.width / 4, y = box.top + box.height / 2;
      img.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: x, clientY: y }));
      return [box.width, box.height];`);
    assert.ok(at[0] > 0 && at[1] > 0);
    const click = await receivedAction("click");
    assert.ok(Math.abs(click.args.x - 320) <= 2 && Math.abs(click.args.y - 400) <= 2, JSON.stringify(click.args));
    await s.until(has("[data-testid=browser-title]", "Página depois de click"), { what: "the clicked page" });
  });

  await t.test("fills a field, presses Enter, goes back, reloads and stops", async () => {
    await fill("[data-testid=browser-selector]", "#q");
    await fill("[data-testid=browser-text]", "olá");
    await s.click("[data-testid=browser-fill]");
    assert.deepEqual((await receivedAction("fill")).args, { selector: "#q", text: "olá" });
    await s.until(has("[data-testid=browser-title]", "Página depois de fill"), { what: "the filled page" });
    await s.click("[data-testid=browser-press]");
    assert.deepEqual((await receivedAction("press")).args, { key: "Enter" });
    await s.until(has("[data-testid=browser-title]", "Página depois de press"), { what: "the page after Enter" });
    // An address being typed is not the page's to replace.
    await s.type("[data-testid=browser-address]", "localhost:5173/meio");
    for (const action of ["back", "reload"]) {
      await s.click(`[data-testid=browser-${action}]`);
      await receivedAction(action);
      await s.until(has("[data-testid=browser-title]", `Página depois de ${action}`), { what: `the page after ${action}` });
    }
    assert.equal(await s.execute("return document.querySelector('[data-testid=browser-address]').value"), "localhost:5173/meio");
    await shot("acoes");
    await s.click("[data-testid=browser-stop]");
    await receivedAction("stop");
    await s.until(has("[data-testid=browser-empty]", "O browser está parado."), { what: "the stopped browser" });
    await shot("parado");
  });

  await t.test("hands the browser to the agent as an MCP server", async () => {
    await s.click("[data-testid=browser-connect]");
    await s.until(has("[data-testid=browser-connected]", "Servidor MCP do browser salvo em"), { timeoutMs: 60000, what: "the saved server" });
    const text = await s.execute("return document.querySelector('[data-testid=browser-connected]').textContent");
    const file = text.replace(/^Servidor MCP do browser salvo em /, "").replace(/\.$/, "");
    const entry = JSON.parse(readFileSync(file, "utf8")).mcpServers["tarvo-browser"];
    assert.equal(entry.command, path.join(fixtures, "node"));
    assert.equal(entry.args.length, 3);
    assert.ok(entry.args[0].endsWith("/browsers/scripts/browserMcp.mjs"), entry.args[0]);
    assert.equal(entry.args[1], "--runtime");
    assert.ok(entry.args[2].endsWith("/runtime.json"));
    await shot("agente");
  });
});
