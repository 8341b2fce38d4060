// The window's own hardening, in the real tarvo window under an X server of
// its own: the page comes back after its web process ends, and the web
// inspector ("Inspect Element") is there only when TARVO_DEVTOOLS asks.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { sleep, startDriver, startXvfb } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const exe = process.env.TARVO_EXE;
const out = path.join(process.env.TARVO_E2E_OUT ?? path.join(tmpdir(), "tarvo-e2e-shots"), "shell");
const RECOVERED_BANNER = "#B45309"; // the page's "recarregada" banner

let root, xvfb;

function environment(extra = {}) {
  const dir = mkdtempSync(path.join(root, "run-"));
  for (const d of ["home", "runtime"]) mkdirSync(path.join(dir, d), { mode: 0o700 });
  const env = {
    ...process.env,
    DISPLAY: xvfb.display,
    GDK_BACKEND: "x11",
    HOME: path.join(dir, "home"),
    VUND_STUDIO_DATA_DIR: path.join(dir, "data"),
    XDG_DATA_HOME: path.join(dir, "xdg-data"),
    XDG_CACHE_HOME: path.join(dir, "xdg-cache"),
    XDG_CONFIG_HOME: path.join(dir, "xdg-config"),
    XDG_RUNTIME_DIR: path.join(dir, "runtime"),
    PATH: `${path.join(here, "../fixtures/bin")}:${process.env.PATH}`,
    ASAN_OPTIONS: "detect_leaks=0",
    NO_AT_BRIDGE: "1",
    // No session bus: X11 autolaunch would start bus daemons that outlive the window.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(dir, "no-bus")}`,
    ...extra,
  };
  delete env.WAYLAND_DISPLAY;
  for (const [k, v] of Object.entries(extra)) if (v === undefined) delete env[k];
  return env;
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

function windows() {
  return execFileSync("xwininfo", ["-root", "-tree", "-display", xvfb.display]).toString().split("\n").filter((l) => /^\s+0x/.test(l));
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  mkdirSync(out, { recursive: true });
  root = mkdtempSync(path.join(tmpdir(), "tarvo-shell-"));
  xvfb = await startXvfb();
});

after(() => {
  xvfb?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the page is loaded again, and says so, after its web process ends", { timeout: 150000 }, async () => {
  // A page call whose argument is nested 30,000 deep ends the web process.
  const driver = await startDriver({ env: environment() });
  try {
    const s = await driver.session({ binary: exe, args: ["--automation"] });
    await s.until("return document.documentElement.dataset.ready === '1'", { timeoutMs: 90000 });
    await s.execute(
      "let v = 0; for (let i = 0; i < 30000; ++i) v = [v];" +
        "setTimeout(() => window.__TARVO__.invoke('get_host_capabilities', { deep: v }), 50); return 1",
    );
    let shown = 0;
    for (let i = 0; i < 120 && shown < 10000; ++i) {
      await sleep(500);
      shown = pixelsOf(screen("recuperada.png"), RECOVERED_BANNER);
    }
    assert.ok(shown > 10000, `the recovered page's banner is not showing (${shown} pixels)`);
    await s.close();
  } finally {
    driver.stop();
  }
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
    await sleep(3000); // the page draws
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
  const plain = await menuHeightOf({ TARVO_DEVTOOLS: undefined, TARVO_AUTOMATION: undefined });
  const asked = await menuHeightOf({ TARVO_DEVTOOLS: "1", TARVO_AUTOMATION: undefined });
  // "Inspect Element" is one more item.
  assert.ok(asked > plain, `menu heights: without ${plain}, with TARVO_DEVTOOLS=1 ${asked}`);
});
