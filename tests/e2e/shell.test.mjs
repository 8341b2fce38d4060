// The window's own hardening, in the real tarvo window under an X server of
// its own: the page comes back after its web process ends; a link dropped
// from another application (on the page, or on a frame of another origin)
// never replaces it; a close with unsaved work asks first; and the web
// inspector ("Inspect Element") is there only when TARVO_DEVTOOLS asks.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";
import { KEY, sleep, startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

const out = shotsFolder("shell");
const RECOVERED_BANNER = "#B45309"; // the page's "recarregada" banner
const ACCENT = "#2F5BD3"; // the page's accent (the send button)

let root, xvfb;

// Each start of the window has a folder of its own.
function environment(extra = {}) {
  return windowEnvironment({ display: xvfb.display, root: testFolder("run-", root).root, extra });
}

function screen(name) {
  const file = path.join(out, name);
  execFileSync("import", ["-display", xvfb.display, "-window", "root", file]);
  return file;
}

function pixelsOf(file, hex) {
  const histogram = execFileSync("convert", [file, "-format", "%c", "histogram:info:-"], { maxBuffer: 64 << 20 }).toString();
  const line = histogram.split("\n").find((l) => l.includes(hex));
  return line ? Number(line.trim().split(":")[0]) : 0;
}

// The windows on the screen. xwininfo fails when a window goes away while it
// walks the tree (a menu or tooltip closing): that walk is taken again.
function windows() {
  for (let attempt = 1; ; ++attempt) {
    try {
      return execFileSync("xwininfo", ["-root", "-tree", "-display", xvfb.display], { stdio: ["ignore", "pipe", "pipe"] })
        .toString()
        .split("\n")
        .filter((l) => /^\s+0x/.test(l));
    } catch (error) {
      if (attempt >= 5 || !/Bad (Drawable|Window)/.test(String(error.stderr))) throw error;
    }
  }
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-shell-"));
  xvfb = await startXvfb();
});

after(() => closeWindow({ xvfb, root }));

// A window of its own for one test, closed when the test ends.
async function windowFor(t) {
  const driver = await startDriver({ env: environment() });
  let s;
  t.after(() => closeWindow({ session: s, driver }));
  s = await openWindow(driver);
  return s;
}

test("the page is loaded again, and says so, after its web process ends", { timeout: 150000 }, async (t) => {
  // A message nested 30,000 deep, posted to the window's handler as an
  // object, ends the web process as it is copied (the bridge itself posts
  // JSON text).
  const s = await windowFor(t);
  await s.execute(
    "let v = 0; for (let i = 0; i < 30000; ++i) v = [v];" +
      "setTimeout(() => window.webkit.messageHandlers.tarvo.postMessage({ cmd: 'get_host_capabilities', args: { deep: v } }), 50); return 1",
  );
  let shown = 0;
  for (let i = 0; i < 120 && shown < 10000; ++i) {
    await sleep(500);
    shown = pixelsOf(screen("recuperada.png"), RECOVERED_BANNER);
  }
  assert.ok(shown > 10000, `the recovered page's banner is not showing (${shown} pixels)`);
});

test("a large answer reaches the page whole, fetched as bytes once", { timeout: 150000 }, async (t) => {
  const s = await windowFor(t);
  await s.command("POST", "/timeouts", { script: 60000 });
  const outcome = await s.executeAsync(`
    const done = arguments[arguments.length - 1];
    const bridge = window.__TARVO__;
    (async () => {
      const catalog = await bridge.invoke("list_catalog", { request: {} });
      const sessionId = catalog.projects[0].sessions[0].id;
      // About 600 KB with accents, beyond what travels as a script string.
      const messages = Array.from({ length: 300 }, (_, i) => ({ role: "user", content: "ação " + i + " " + "é".repeat(1000) }));
      await bridge.invoke("save_session_messages", { request: { sessionId, messages } });
      const loaded = await bridge.invoke("load_session_messages", { sessionId });
      const same = JSON.stringify(loaded.map((m) => m.content)) === JSON.stringify(messages.map((m) => m.content));
      const stranger = await fetch("/.reply/00000000-0000-4000-8000-000000000000").then((r) => "answered " + r.status, () => "refused");
      return { same, count: loaded.length, stranger };
    })().then(done, (e) => done({ error: String(e) }));`);
  assert.deepEqual(outcome, { same: true, count: 300, stranger: "refused" });
});

// Another application's drag (tests/fixtures/drag_source.c) of `uris` onto
// the window at (x, y); the page's own look at the drag is recorded in
// window.__dragSeen. `heard` answers whether what is under the pointer has
// heard the drag (by default the page, where nothing takes a drop) and
// `done` whether the drop has been dealt with (by default: the page heard
// it, or was replaced). Answers the page's mark, to tell it is the same
// page afterwards.
async function dropFromOutside(s, uris, { x = 800, y = 400, heard = null, done = null } = {}) {
  const env = { ...process.env, DISPLAY: xvfb.display, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1" };
  const page = await s.execute(`
    const seen = (window.__dragSeen = { over: 0, drop: false, paths: null, page: Math.random() });
    window.addEventListener("dragover", () => seen.over++, true);
    window.addEventListener("drop", () => (seen.drop = true), true);
    return window.__TARVO__.listen("tarvo://drag-drop", (e) => (seen.paths = e.payload.paths)).then(() => seen.page);`);
  heard ??= () => s.execute("return window.__dragSeen.over > 0");
  done ??= () => s.execute("return location.protocol !== 'tarvo:' || window.__dragSeen.drop");
  const source = spawn(process.env.TARVO_DRAG_SOURCE, ["0", "0", ...uris], { env, stdio: ["ignore", "pipe", "inherit"] });
  let said = "";
  const saw = (line) => new Promise((resolve) => {
    const look = () => said.split("\n").includes(line) && (source.stdout.off("data", grow), resolve());
    const grow = (d) => ((said += d), look());
    source.stdout.on("data", grow);
    look();
  });
  try {
    await saw("ready");
    const xdo = (...args) => execFileSync("xdotool", args, { env });
    xdo("mousemove", "20", "20", "mousedown", "1");
    // Past GTK's drag threshold, then over the target until it hears the drag.
    for (let i = 1; i <= 8; ++i) xdo("mousemove", String(20 + ((x - 20) * i) / 8), String(20 + ((y - 20) * i) / 8));
    for (let i = 0; i < 100 && !(await heard()); ++i) xdo("mousemove", String(x + (i % 2)), String(y));
    xdo("mouseup", "1");
    await saw("ended");
    for (let i = 0; i < 300 && !(await done()); ++i) await sleep(100);
    assert.ok(await done(), "the drop was never dealt with");
    return page;
  } finally {
    source.kill();
  }
}

test("a link dropped from another application never replaces the page, and a dropped file still reaches it", { timeout: 150000 }, async (t) => {
  const s = await windowFor(t);
  const page = await dropFromOutside(s, ["https://example.invalid/solto-na-janela"]);
  await s.screenshot(path.join(out, "link-solto.png")).catch(() => {});
  assert.equal(await s.execute("return location.href"), "tarvo://localhost/");
  assert.equal(await s.execute("return window.__dragSeen && window.__dragSeen.page"), page);
  const file = path.join(root, "solto.txt");
  writeFileSync(file, "arquivo solto\n");
  await dropFromOutside(s, [`file://${file}`]);
  assert.deepEqual(await s.until("return window.__dragSeen.paths", { what: "the dropped file's event" }), [file]);
  // The open chat takes it as an attachment, as before.
  await s.until("return document.querySelector('.attachments .chip')?.textContent.includes('solto.txt')", { what: "the dropped file attached" });
  await s.screenshot(path.join(out, "arquivo-solto.png")).catch(() => {});
  assert.equal(await s.execute("return location.href"), "tarvo://localhost/");
});

test("a link dropped on a frame of another origin (the code map's) never replaces the page either", { timeout: 150000 }, async (t) => {
  // The frame's page tells the test when a drag passes over it.
  let over = 0;
  const server = createServer((request, response) => {
    if (request.url === "/over") over++;
    response.setHeader("Content-Type", "text/html");
    response.end('<!doctype html><body style="margin:0;height:100vh" ondragover="fetch(\'/over\')"><p>mapa</p></body>');
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  t.after(() => server.close());
  const s = await windowFor(t);
  // As the code map's panel holds it: scripts on, its own origin.
  const box = await s.executeAsync(
    `const done = arguments[arguments.length - 1];
     const frame = document.createElement("iframe");
     frame.sandbox = "allow-scripts allow-same-origin";
     frame.style = "position:fixed;left:300px;top:200px;width:600px;height:400px;border:0;z-index:9";
     frame.onload = () => { const r = frame.getBoundingClientRect(); done({ x: r.x + r.width / 2, y: r.y + r.height / 2 }); };
     frame.src = "http://127.0.0.1:${server.address().port}/";
     document.body.append(frame);`,
  );
  const [left, top] = windows().find((l) => l.includes('"Tarvo": ("tarvo" "Tarvo")  1440x900')).match(/\+(\d+)\+(\d+)\s*$/).slice(1).map(Number);
  // The link leads to a page that would load: nothing but the guard keeps it
  // out. What it carries past its path (a token, say) is never logged.
  const link = `http://127.0.0.1:${server.address().port}/solto`;
  const refused = () => s.output().includes(`o carregamento de ${link} foi recusado`);
  const page = await dropFromOutside(s, [`${link}?token=segredo-do-link#chave`], {
    x: left + Math.round(box.x),
    y: top + Math.round(box.y),
    heard: async () => over > 0,
    done: async () => refused() || (await s.execute("return location.protocol !== 'tarvo:'")),
  });
  await s.screenshot(path.join(out, "link-solto-no-mapa.png")).catch(() => {});
  assert.equal(await s.execute("return location.href"), "tarvo://localhost/");
  assert.equal(s.output().includes("segredo-do-link"), false);
  assert.equal(await s.execute("return window.__dragSeen && window.__dragSeen.page"), page);
});

// A close as the desktop asks for one (tests/fixtures/close_window.c).
function askToClose() {
  execFileSync(process.env.TARVO_CLOSE_WINDOW, ["Tarvo"], { env: { ...process.env, DISPLAY: xvfb.display } });
}

// Waits for a window of tarvo's that `shown` (lines of windows()) lacks, or
// for `gone` to be no longer on the screen; answers the new window's id.
async function windowChange({ shown = null, gone = null }, what) {
  for (let i = 0; i < 300; ++i) {
    const now = windows();
    if (shown) {
      const added = now.find((l) => !shown.includes(l) && /\("tarvo" "Tarvo"\)\s+\d+x\d+/.test(l));
      if (added) return added.trim().split(" ")[0];
    }
    if (gone && !now.some((l) => l.trim().startsWith(gone + " "))) return gone;
    await sleep(100);
  }
  assert.fail(`timed out waiting for ${what}; windows:\n${windows().join("\n")}`);
}

test("a close with a file's changes unsaved asks first: refused, the window and the changes stay; agreed, it closes", { timeout: 150000 }, async (t) => {
  const s = await windowFor(t);
  const { chatAction, typeKeys } = windowPage(() => s, out);
  const folder = await s.executeAsync(
    "const done = arguments[arguments.length - 1]; window.__TARVO__.invoke('list_catalog', { request: {} }).then((c) => done(c.projects[0].folderPath), (e) => done('ERR ' + e));",
  );
  writeFileSync(path.join(folder, "notas.txt"), "primeira linha\n");
  await chatAction("open-files");
  await s.click("[data-testid=tree-row][data-path='notas.txt'] .tree-open");
  await s.waitFor("[data-testid=editor][data-path='notas.txt'] .cm-content");
  await s.click("[data-testid=editor] .cm-content");
  await typeKeys("segunda linha", [KEY.CTRL, KEY.END]);
  await s.until("return document.querySelector('[data-testid=file-tab]')?.textContent.includes('•')", { what: "the unsaved mark" });
  const tarvo = windows().find((l) => l.includes('"Tarvo": ("tarvo" "Tarvo")  1440x900')).trim().split(" ")[0];
  const env = { ...process.env, DISPLAY: xvfb.display };

  askToClose();
  const question = await windowChange({ shown: windows(), gone: tarvo }, "the question before closing");
  assert.notEqual(question, tarvo, "the window closed with a file's changes unsaved");
  screen("fechar-sem-salvar.png");
  execFileSync("xdotool", ["windowfocus", "--sync", question, "key", "Escape"], { env });
  await windowChange({ gone: question }, "the question to go");
  assert.equal(await s.execute("return document.querySelector('[data-testid=file-tab]')?.textContent.includes('•')"), true);
  assert.match(await s.execute("return document.querySelector('[data-testid=editor] .cm-content').textContent"), /segunda linha/);

  const shown = windows();
  askToClose();
  const again = await windowChange({ shown }, "the question, asked again");
  execFileSync("xdotool", ["windowfocus", "--sync", again, "key", "Tab", "Return"], { env });
  await windowChange({ gone: tarvo }, "the window to close");
});

test("a close while the page is too busy to answer still asks, and a refusal keeps the window", { timeout: 120000 }, async (t) => {
  const s = await windowFor(t);
  const tarvo = windows().find((l) => l.includes('"Tarvo": ("tarvo" "Tarvo")  1440x900')).trim().split(" ")[0];
  const env = { ...process.env, DISPLAY: xvfb.display };
  // A key the test presses makes the page busy well past the window's wait
  // for its answer. Pressed as the desktop sends it, ahead of the close: a
  // driver's call would answer only once the page is free again.
  await s.execute("window.addEventListener('keydown', (e) => { if (e.key === 'F8') { const end = Date.now() + 8000; while (Date.now() < end) {} } }, true)");
  execFileSync("xdotool", ["windowfocus", "--sync", tarvo, "key", "F8"], { env });
  askToClose();
  const question = await windowChange({ shown: windows(), gone: tarvo }, "the question before closing");
  assert.notEqual(question, tarvo, "the window closed while its page could not say what was unsaved");
  screen("fechar-pagina-ocupada.png");
  execFileSync("xdotool", ["windowfocus", "--sync", question, "key", "Escape"], { env });
  await windowChange({ gone: question }, "the question to go");
  assert.ok(windows().some((l) => l.trim().startsWith(tarvo + " ")), "the window went though the close was refused");
  assert.equal(await s.execute("return location.href"), "tarvo://localhost/");
});

// The height of the context menu that a right click on the page opens.
async function contextMenuHeight(env) {
  const app = spawn(exe, [], { env, stdio: ["ignore", "ignore", "pipe"], detached: true });
  // What the window said, for the failure's message.
  let said = "";
  app.stderr.on("data", (d) => (said = (said + d).slice(-4000)));
  let ended = null;
  app.on("exit", (code, signal) => (ended = signal ?? code));
  try {
    let ready = false;
    for (let i = 0; i < 180 && !ready && ended === null; ++i) {
      await sleep(500);
      ready = windows().some((l) => l.includes('"Tarvo": ("tarvo" "Tarvo")  1440x900'));
    }
    assert.ok(ready, `no Tarvo window (${ended === null ? "still running" : `ended: ${ended}`}); windows:\n${windows().join("\n")}\nits output:\n${said}`);
    // Waits for the page to be drawn: its send button on the screen.
    let drawn = 0;
    for (let i = 0; i < 120 && drawn < 500; ++i) {
      await sleep(500);
      drawn = pixelsOf(screen("pagina.png"), ACCENT);
    }
    assert.ok(drawn >= 500, `the page was not drawn (${drawn} pixels of its accent)`);
    const shown = windows();
    execFileSync("xdotool", ["mousemove", "800", "500", "click", "3"], { env });
    for (let i = 0; i < 40; ++i) {
      await sleep(250);
      const menu = windows().find((l) => !shown.includes(l) && /"tarvo": \("tarvo" "Tarvo"\)\s+\d+x\d+/.test(l));
      if (menu) return Number(/\)\s+\d+x(\d+)/.exec(menu)[1]);
    }
    assert.fail("no context menu opened");
  } finally {
    try {
      process.kill(-app.pid, "SIGKILL");
    } catch {}
  }
}

// One more start when a window never showed: a CI machine once went two
// minutes without one (cause unknown, never seen here in hundreds of starts);
// the first attempt's account is kept in the log, and two failures fail.
async function menuHeightOf(extra) {
  try {
    return await contextMenuHeight(environment(extra));
  } catch (error) {
    if (!String(error.message).startsWith("no Tarvo window")) throw error;
    console.error(`first start: ${error.message}`);
    return await contextMenuHeight(environment(extra));
  }
}

test("developer extras only when TARVO_DEVTOOLS asks for them", { timeout: 280000 }, async () => {
  // The window's environment leaves out TARVO_DEVTOOLS and TARVO_AUTOMATION.
  const plain = await menuHeightOf({});
  const asked = await menuHeightOf({ TARVO_DEVTOOLS: "1" });
  // "Inspect Element" is one more item.
  assert.ok(asked > plain, `menu heights: without ${plain}, with TARVO_DEVTOOLS=1 ${asked}`);
});
