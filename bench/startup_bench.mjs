// The window's start beside a bare WebKitGTK page, under an X server of its
// own, both timed from the exec of their program: the time until the window
// is mapped and until the page has painted (for tarvo: the sidebar with the
// catalog listed; for the bare page: its first paint of a page of the same
// size). The bare page is a few lines of python3-gi (WebKit2 4.1), its
// interpreter and library loading counted like tarvo's own, accelerated or
// not as the window is on this machine. Each program is
// started through a small bash wrapper that notes the time and execs it; a
// paint's time is the page's own clock, taken after the paint. The two take
// turns, round by round.
//
//   cmake --build build/release
//   node bench/startup_bench.mjs [build/release]      (TARVO_STARTUP_ROUNDS=5)
import { execFile, spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { sleep, startDriver, startXvfb } from "../tests/e2e/webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(here, "../build/release"));
const exe = path.join(build, "tarvo");
const ROUNDS = Number(process.env.TARVO_STARTUP_ROUNDS ?? 5);
const run = promisify(execFile);

const BARE = String.raw`
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2
window = Gtk.Window(title="Bare")
window.set_default_size(1440, 900)
settings = WebKit2.Settings()
if sys.argv[2] == "never":
    settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
view = WebKit2.WebView(settings=settings)
window.add(view)
def titled(v, _):
    if v.get_title().startswith("painted "):
        print(v.get_title(), flush=True)
        Gtk.main_quit()
view.connect("notify::title", titled)
window.connect("destroy", Gtk.main_quit)
view.load_html(open(sys.argv[1]).read(), "file:///")
window.show_all()
Gtk.main()
`;

// Notes the time (ms since the epoch) in $TARVO_EXEC_STAMP, then becomes
// the program.
const WRAPPER = `#!/bin/bash
printf '%s\\n' "\${EPOCHREALTIME/[.,]/}" > "$TARVO_EXEC_STAMP"
exec "$@"
`;
// The bare page draws the way the window does here: never accelerated where
// there is no render node (GL in software only).
function renderNode() {
  try {
    return readdirSync("/dev/dri").some((name) => /^renderD[0-9]+$/.test(name));
  } catch {
    return false;
  }
}

const stamped = (file) => Number(readFileSync(file, "utf8").trim()) / 1000;

// A page like the window's first screen: a sidebar of rows and a pane.
function barePage() {
  const rows = Array.from({ length: 40 }, (_, i) => `<li>Sessão ${i} — revisão <small>há ${i} min</small></li>`).join("");
  return `<!doctype html><html><body style="display:flex;font:14px sans-serif;margin:0"><aside style="width:280px"><ul>${rows}</ul></aside><main>Tarvo</main>
    <script>requestAnimationFrame(() => setTimeout(() => { document.title = "painted " + (performance.timeOrigin + performance.now()); }, 0));</script></body></html>`;
}

// The time a window named `name` is first seen mapped (IsViewable), polling the X server.
async function mapped(display, name, deadline) {
  while (Date.now() < deadline) {
    const tree = await run("xwininfo", ["-root", "-tree", "-display", display]).then((r) => r.stdout, () => "");
    for (const line of tree.split("\n")) {
      if (!line.includes(`"${name}"`) || !/\s(\d+)x(\d+)\+/.test(line)) continue;
      const id = line.trim().split(/\s+/)[0];
      const info = await run("xwininfo", ["-id", id, "-display", display]).then((r) => r.stdout, () => "");
      if (info.includes("IsViewable") && /Width: 1[0-9]{3}/.test(info)) return Date.now();
    }
    await sleep(5);
  }
  throw new Error(`no ${name} window`);
}

async function bareRound(display, page, wrapper, stamp) {
  const t0 = Date.now();
  const child = spawn("/bin/bash", [wrapper, "/usr/bin/python3", "-c", BARE, page, renderNode() ? "default" : "never"], {
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1", TARVO_EXEC_STAMP: stamp },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  const map = await mapped(display, "Bare", t0 + 60000);
  await new Promise((resolve) => child.on("exit", resolve));
  const exec = stamped(stamp);
  return { map: map - exec, painted: Number(/painted ([0-9.]+)/.exec(out)?.[1]) - exec };
}

async function tarvoRound(driver, display, wrapper, stamp) {
  const t0 = Date.now();
  const seen = mapped(display, "Tarvo", t0 + 60000);
  const s = await driver.session({ binary: wrapper, args: [exe, "--automation"] });
  try {
    await s.until("return performance.getEntriesByName('tarvo-sidebar').length > 0", { timeoutMs: 60000 });
    const marks = await s.execute("return { origin: performance.timeOrigin, sidebar: performance.getEntriesByName('tarvo-sidebar')[0].startTime }");
    const exec = stamped(stamp);
    return { map: (await seen) - exec, painted: marks.origin + marks.sidebar - exec };
  } finally {
    await s.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const root = mkdtempSync(path.join(tmpdir(), "tarvo-bench-start-"));
  for (const d of ["home", "runtime"]) mkdirSync(path.join(root, d), { mode: 0o700 });
  const page = path.join(root, "page.html");
  writeFileSync(page, barePage());
  const env = {
    ...process.env,
    HOME: path.join(root, "home"),
    VUND_STUDIO_DATA_DIR: path.join(root, "data"),
    XDG_DATA_HOME: path.join(root, "xdg-data"),
    XDG_CACHE_HOME: path.join(root, "xdg-cache"),
    XDG_CONFIG_HOME: path.join(root, "xdg-config"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
    PATH: `${path.join(here, "../tests/fixtures/bin")}:${process.env.PATH}`,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, "no-bus")}`,
  };
  delete env.WAYLAND_DISPLAY;
  const wrapper = path.join(root, "stamp.sh");
  writeFileSync(wrapper, WRAPPER);
  chmodSync(wrapper, 0o755);
  const stamp = path.join(root, "exec-stamp");
  env.TARVO_EXEC_STAMP = stamp;
  const xvfb = await startXvfb();
  env.DISPLAY = xvfb.display;
  const driver = await startDriver({ env });
  try {
    const bare = [];
    const tarvo = [];
    // Taking turns (the order swapped every round), after one start of each
    // to warm the disk cache.
    await bareRound(xvfb.display, page, wrapper, stamp);
    await tarvoRound(driver, xvfb.display, wrapper, stamp);
    for (let i = 0; i < ROUNDS; ++i) {
      for (const side of i % 2 === 0 ? ["bare", "tarvo"] : ["tarvo", "bare"]) {
        if (side === "bare") bare.push({ ...(await bareRound(xvfb.display, page, wrapper, stamp)), load: loadavg()[0] });
        else tarvo.push({ ...(await tarvoRound(driver, xvfb.display, wrapper, stamp)), load: loadavg()[0] });
      }
    }
    const row = (name, key) => {
      const b = median(bare.map((r) => r[key]));
      const t = median(tarvo.map((r) => r[key]));
      console.log(`  ${name.padEnd(34)} ${t.toFixed(0).padStart(7)} ${b.toFixed(0).padStart(7)}   ${(t / b).toFixed(2)}x (${t / b <= 1.1 ? "met" : "NOT met"})`);
    };
    console.log(`Start-up benchmark (${exe}; medians of ${ROUNDS}; load average during the rounds ${tarvo.map((r) => r.load.toFixed(1)).join("/")})`);
    console.log("  from exec                            tarvo    bare    ratio (aim: at most 1.1x)");
    row("window mapped (ms)", "map");
    row("sidebar / page painted (ms)", "painted");
  } finally {
    driver.stop();
    xvfb.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

main().then(
  () => setTimeout(() => process.exit(0), 200),
  (error) => {
    console.error(String(error.stack ?? error).slice(0, 2000));
    process.exit(1);
  },
);
