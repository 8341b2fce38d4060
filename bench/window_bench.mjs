// The window's front end under load, in the real tarvo window (Release
// build) driven through WebKitWebDriver under Xvfb, with the fake agent:
//   0. a catalog of 1,000 projects, 20,000 sessions and 1,000,000 messages
//      beside one of 10 sessions, their windows started in turn
//      (window_catalog.mjs): ready, a side-panel toggle, the refresh after
//      one save;
//   1. the chat (window_stream.mjs): a session of 2,000 stored messages
//      opens and scrolls, the agent streams 5,000 frames a second for 10 s
//      and a reply of 2,000 lines, each beside its floor in the same run,
//      the stream also beside a bare WebKitGTK page fed the same frames.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF
//   cmake --build build/release
//   node bench/window_bench.mjs [build/release]
// TARVO_WINDOW_BENCH_PARTS=catalog (or stream) runs one part;
// TARVO_WINDOW_BENCH_SCALE=0.1 makes the large catalog a tenth as big;
// TARVO_WINDOW_BENCH_RUNS=5 starts each catalog's window 5 times (default 3);
// TARVO_WINDOW_BENCH_ROUNDS=2 sets the rounds of the chat's runs (each side
// once a round), TARVO_WINDOW_BENCH_CHAT=open,flood,long picks the chat's
// runs; TARVO_WINDOW_BENCH_DETAIL=1 also lists the long callbacks, and for
// the stream its slow frames and the main thread's long gaps.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startDriver, startXvfb } from "../tests/e2e/webdriver.mjs";
import { catalogPart, printCatalog } from "./window_catalog.mjs";
import { streamPart } from "./window_stream.mjs";
import { bareChatRun } from "./window_bare.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(here, "../build/release"));
const exe = path.join(build, "tarvo");
const invoke = path.join(build, "tools/tarvo-invoke");
const RATE = Number(process.env.BENCH_FRAME_RATE ?? 5000);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const ROUNDS = Number(process.env.TARVO_WINDOW_BENCH_ROUNDS ?? 2);
const PARTS = (process.env.TARVO_WINDOW_BENCH_PARTS ?? "catalog,stream").split(",");
const SCALE = Number(process.env.TARVO_WINDOW_BENCH_SCALE ?? 1);
const DETAIL = process.env.TARVO_WINDOW_BENCH_DETAIL === "1";

const root = mkdtempSync(path.join(tmpdir(), "tarvo-bench-"));
for (const d of ["home", "runtime"]) mkdirSync(path.join(root, d), { mode: 0o700 });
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
  // No session bus: X11 autolaunch would start bus daemons that outlive the window.
  DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, "no-bus")}`,
  FAKE_VUND_FLOOD_RATE: String(RATE),
  FAKE_VUND_FLOOD_SECONDS: String(SECONDS),
  // "longo 2000": a reply of 2,000 lines in 100 chunks, 20 ms apart.
  FAKE_VUND_SCENARIOS: "1",
  FAKE_VUND_LONG_DELAY_MS: "20",
};
delete env.WAYLAND_DISPLAY;

function renderNode() {
  try {
    return readdirSync("/dev/dri").some((name) => /^renderD[0-9]+$/.test(name));
  } catch {
    return false;
  }
}

// One command through tarvo-invoke's script mode (arguments on stdin: a long
// conversation does not fit on a command line).
function call(cmd, args) {
  const input = JSON.stringify({ id: 1, cmd, args }) + "\n";
  const output = execFileSync(invoke, ["--script"], { env, input, maxBuffer: 256 << 20 }).toString();
  const answer = output.split("\n").filter(Boolean).map((l) => JSON.parse(l)).find((a) => a.id === 1);
  if (!answer || !("ok" in answer)) throw new Error(`${cmd}: ${JSON.stringify(answer)}`.slice(0, 500));
  return answer.ok;
}

async function main() {
  console.log(`Window benchmark (${exe})`);
  const xvfb = await startXvfb();
  env.DISPLAY = xvfb.display;
  try {
    if (PARTS.includes("catalog")) {
      const figures = await catalogPart({ exe, invoke, baseEnv: env, driver: (windowEnv) => startDriver({ env: windowEnv }), scale: SCALE });
      printCatalog(figures);
    }
    if (PARTS.includes("stream")) {
      const open = async () => {
        const driver = await startDriver({ env });
        const s = await driver.session({ binary: exe, args: ["--automation"] });
        return { s, pid: driver.child.pid, close: async () => { await s.close(); driver.stop(); } };
      };
      const only = process.env.TARVO_WINDOW_BENCH_CHAT?.split(",");
      // The bare page draws the way the window does here: never accelerated
      // where GL is software only (no render node; a software renderer
      // behind one is not told apart here).
      const policy = renderNode() ? "default" : "never";
      console.log(`  GL: ${policy === "never" ? "software only (no render node): WebKit never accelerates" : "a render node: WebKit's default"}`);
      const bare = () => bareChatRun(env, policy, SECONDS);
      await streamPart({ call, root, open, rounds: ROUNDS, rate: RATE, seconds: SECONDS, detail: DETAIL, bare, only });
    }
  } finally {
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
