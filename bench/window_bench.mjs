// The window's front end under load, in the real tarvo window (Release
// build) driven through WebKitWebDriver under Xvfb, with the fake agent:
//   0. a catalog of 1,000 projects, 20,000 sessions and 1,000,000 messages
//      beside one of 10 sessions, their windows started in turn
//      (window_catalog.mjs): ready, a side-panel toggle, the refresh after
//      one save;
//   1. a session of 2,000 stored messages opens and scrolls end to end;
//   2. the agent streams 5,000 frames a second for 10 s into a chat;
//   3. the agent streams a reply of 2,000 lines.
// Prints the time to open, frame-to-paint latency (p50/p99, from the frame's
// time of writing by the agent to the first paint after the page applied
// it) and the longest main-thread task (the longest lateness of a 16 ms
// interval timer), beside the same page with rendering switched off (the
// floor); where the stream's time goes: the deliveries into the page (script
// runs a second, frames per run, the agent-to-listener latency) and the
// page's main-thread time by kind of task, with its paints a second.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF
//   cmake --build build/release
//   node bench/window_bench.mjs [build/release]
// TARVO_WINDOW_BENCH_PARTS=catalog (or stream) runs one part;
// TARVO_WINDOW_BENCH_SCALE=0.1 makes the large catalog a tenth as big;
// TARVO_WINDOW_BENCH_RUNS=5 starts each catalog's window 5 times (default 3);
// TARVO_WINDOW_BENCH_DETAIL=1 also lists the long callbacks of each part.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { sleep, startDriver, startXvfb } from "../tests/e2e/webdriver.mjs";
import { catalogPart, printCatalog } from "./window_catalog.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(here, "../build/release"));
const exe = path.join(build, "tarvo");
const invoke = path.join(build, "tools/tarvo-invoke");
const RATE = Number(process.env.BENCH_FRAME_RATE ?? 5000);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const MESSAGES = 2000;
const PARTS = (process.env.TARVO_WINDOW_BENCH_PARTS ?? "catalog,stream").split(",");
const SCALE = Number(process.env.TARVO_WINDOW_BENCH_SCALE ?? 1);
const DETAIL = process.env.TARVO_WINDOW_BENCH_DETAIL === "1";

const root = mkdtempSync(path.join(tmpdir(), "tarvo-bench-"));
const project = path.join(root, "projeto");
for (const d of ["home", "runtime", "projeto"]) mkdirSync(path.join(root, d), { mode: 0o700 });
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

// One command through tarvo-invoke's script mode (arguments on stdin: a long
// conversation does not fit on a command line).
function call(cmd, args) {
  const input = JSON.stringify({ id: 1, cmd, args }) + "\n";
  const output = execFileSync(invoke, ["--script"], { env, input, maxBuffer: 256 << 20 }).toString();
  const answer = output.split("\n").filter(Boolean).map((l) => JSON.parse(l)).find((a) => a.id === 1);
  if (!answer || !("ok" in answer)) throw new Error(`${cmd}: ${JSON.stringify(answer)}`.slice(0, 500));
  return answer.ok;
}

// A stored conversation: prompts, answers with Markdown and code, tool calls.
function conversation(count) {
  const messages = [];
  for (let i = 0; messages.length < count; ++i) {
    messages.push({ role: "user", content: [{ type: "text", text: `Pergunta ${i}: o que faz a função f${i}?` }], timestamp: 1700000000 + i });
    messages.push({
      role: "assistant",
      content: [
        { type: "text", text: `A função **f${i}** soma dois números.\n\n\`\`\`ts\nexport function f${i}(a: number, b: number) {\n  return a + b;\n}\n\`\`\`\n\n- item um\n- item dois` },
        { type: "toolCall", id: `t${i}`, name: "read", arguments: { path: `src/f${i}.ts` } },
      ],
      timestamp: 1700000000 + i,
    });
    messages.push({ role: "toolResult", toolCallId: `t${i}`, toolName: "read", content: [{ type: "text", text: "x".repeat(200) }], isError: false });
  }
  return messages.slice(0, count);
}

function stats(values) {
  if (values.length === 0) return { p50: NaN, p99: NaN, n: 0 };
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { p50: at(0.5), p99: at(0.99), n: sorted.length };
}

// Installed in the page: times frames to the next paint and watches how
// late a 16 ms timer runs (a task that holds the main thread delays it).
const PROBE = `
  const bench = { render: true, latencies: [], gaps: [], last: 0, watching: true };
  bench.endedAt = null;
  bench.measure = (frames) => {
    if (frames.some((f) => f && f.type === "agent_end")) requestAnimationFrame(() => setTimeout(() => { bench.endedAt = performance.now(); }, 0));
    const sent = frames.map((f) => (f && typeof f.sentAt === "number" ? f.sentAt : null)).filter((t) => t !== null);
    if (sent.length === 0) return;
    requestAnimationFrame(() => setTimeout(() => {
      const now = performance.timeOrigin + performance.now();
      for (const t of sent) bench.latencies.push(now - t);
    }, 0));
  };
  // The page's own work per animation frame: the chat's flush (reducer)
  // and the render it causes, which runs as microtasks right after it.
  bench.work = [];
  const raf = window.requestAnimationFrame.bind(window);
  bench.paints = 0; let lastPaint = -1;
  const timeout = window.setTimeout.bind(window);
  window.requestAnimationFrame = (callback) => raf((time) => {
    if (time !== lastPaint) {
      lastPaint = time; bench.paints++;
      // From the frame's start to the first task after it: the frame's
      // scripts, style, layout and paint on the main thread.
      const frameStart = performance.now();
      timeout(() => { bench.spent.update += performance.now() - frameStart; }, 0);
    }
    const start = performance.now();
    try { callback(time); } finally {
      queueMicrotask(() => queueMicrotask(() => { const spent = performance.now() - start; bench.work.push(spent); bench.spent.frame += spent; }));
    }
  });
  // The delivery path alone: a frame's arrival in the page (its listener
  // runs inside the window's script run) and the number of script runs that
  // carried frames (one run's listeners all run before its microtasks).
  bench.arrivals = []; bench.deliveries = 0; bench.delivered = 0;
  // Where the main thread's time goes, by kind of task (ms summed): the
  // deliveries' listeners, animation-frame callbacks, resize observers and
  // timers; the rest is parsing, style, layout and paint.
  bench.spent = { delivery: 0, frame: 0, resize: 0, timer: 0, layout: 0, update: 0 };
  bench.long = [];
  const timed = (kind, fn) => function (...args) {
    const start = performance.now();
    try { return fn.apply(this, args); } finally {
      const spent = performance.now() - start;
      bench.spent[kind] += spent;
      if (spent > 30 && kind !== "layout") bench.long.push({ kind, at: Math.round(start), spent: Math.round(spent), name: String(fn).slice(0, 300) });
    }
  };
  // Reads that force a synchronous style and layout.
  for (const [proto, names] of [[Element.prototype, ["scrollHeight", "scrollTop", "clientHeight"]], [HTMLElement.prototype, ["offsetHeight", "offsetWidth"]]]) {
    for (const name of names) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      Object.defineProperty(proto, name, { ...d, get: timed("layout", d.get) });
    }
  }
  Element.prototype.getBoundingClientRect = timed("layout", Element.prototype.getBoundingClientRect);
  const Observer = window.ResizeObserver;
  window.ResizeObserver = class extends Observer { constructor(callback) { super(timed("resize", callback)); } };
  window.setTimeout = (fn, ...rest) => timeout(typeof fn === "function" ? timed("timer", fn) : fn, ...rest);
  let inRun = false;
  window.__TARVO__.listen("vund://frame", (event) => {
    const f = event.payload;
    bench.delivered++;
    if (!inRun) {
      inRun = true; bench.deliveries++;
      const start = performance.now();
      queueMicrotask(() => { inRun = false; bench.spent.delivery += performance.now() - start; });
    }
    if (f && typeof f.sentAt === "number") bench.arrivals.push(performance.timeOrigin + performance.now() - f.sentAt);
  });
  bench.last = performance.now();
  setInterval(() => { const now = performance.now(); bench.gaps.push(Math.max(0, now - bench.last - 16)); bench.last = now; }, 16);
  window.__TARVO_BENCH__ = bench;
  return 1;`;

const fmt = (n) => (Number.isFinite(n) ? n.toFixed(1).padStart(7) : "      -");

async function main() {
  console.log(`Window benchmark (${exe})`);
  const xvfb = await startXvfb();
  env.DISPLAY = xvfb.display;
  try {
    if (PARTS.includes("catalog")) {
      const figures = await catalogPart({ exe, invoke, baseEnv: env, driver: (windowEnv) => startDriver({ env: windowEnv }), scale: SCALE });
      printCatalog(figures);
    }
    if (PARTS.includes("stream")) await streamPart();
  } finally {
    xvfb.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

async function streamPart() {
  const seeded = call("create_project", { request: { name: "Bench", folderPath: project } });
  const sessionId = seeded.sessions[0].id;
  call("save_session_messages", { request: { sessionId, messages: conversation(MESSAGES) } });
  const stream = call("create_project", { request: { name: "Fluxo", folderPath: path.join(root, "home") } });
  const streamId = stream.sessions[0].id;
  mkdirSync(path.join(root, "longo"));
  const longId = call("create_project", { request: { name: "Longo", folderPath: path.join(root, "longo") } }).sessions[0].id;

  const driver = await startDriver({ env });
  const s = await driver.session({ binary: exe, args: ["--automation"] });
  try {
    await s.until("return document.documentElement.dataset.ready === '1'", { timeoutMs: 60000 });
    await s.command("POST", "/timeouts", { script: 300000 });
    await s.execute(PROBE);

    // 0. The window's first chat, an empty one, opens (what every first
    // chat costs, before the long one is timed).
    const empty = await s.executeAsync(
      `const done = arguments[arguments.length - 1]; const t0 = performance.now();
       document.querySelector('[data-session-id="${streamId}"] .session-open').click();
       const wait = () => { if (document.querySelector('[data-testid=conversation]') && document.querySelector('[data-testid=prompt]'))
           requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
         else setTimeout(wait, 5); }; wait();`,
    );
    await sleep(2000);
    // 1. Open the long session and scroll it from the end to the start.
    await s.execute("const b = window.__TARVO_BENCH__; b.gaps = []; b.spent = { delivery: 0, frame: 0, resize: 0, timer: 0, layout: 0, update: 0 }; b.paints = 0; b.long = []; return 1");
    const opened = await s.executeAsync(
      `const done = arguments[arguments.length - 1]; const t0 = performance.now();
       document.querySelector('[data-session-id="${sessionId}"] .session-open').click();
       const wait = () => { const c = document.querySelector('[data-testid=conversation]');
         if (c && [...c.querySelectorAll('[data-testid=item-user]')].some((e) => e.textContent.includes('Pergunta'))) {
           const shown = performance.now() - t0;
           // The frame that paints them (its start: timers queued by the
           // page in that frame would run before any timer queued here).
           requestAnimationFrame(() => done({ shown, painted: performance.now() - t0 }));
         } else setTimeout(wait, 5); }; wait();`,
    );
    const openGaps = await s.execute("const g = window.__TARVO_BENCH__.gaps; window.__TARVO_BENCH__.gaps = []; return g");
    const openSpent = await s.execute("const b = window.__TARVO_BENCH__; return { ...b.spent, paints: b.paints, long: b.long }");
    const scrolled = await s.executeAsync(
      `const done = arguments[arguments.length - 1]; const c = document.querySelector('[data-testid=conversation]');
       let steps = 0; const step = () => { c.scrollTop = Math.max(0, c.scrollTop - c.clientHeight);
         if (c.scrollTop > 0 && steps++ < 2000) setTimeout(step, 16); else done(steps); }; step();`,
    );
    const scrollGaps = await s.execute("const g = window.__TARVO_BENCH__.gaps; window.__TARVO_BENCH__.gaps = []; return g");
    const rows = await s.execute("return document.querySelectorAll('[data-testid=conversation] [data-index]').length");

    // 2. Stream into a chat, rendering on and then off.
    const results = {};
    for (const render of [true, false]) {
      await s.execute(`document.querySelector('[data-session-id="${streamId}"] .session-open').click(); return 1`);
      await s.until("return document.querySelector('[data-testid=status-chip]')?.dataset.status === 'ready'", { timeoutMs: 60000 });
      await s.execute(`const b = window.__TARVO_BENCH__; b.render = ${render}; b.latencies = []; b.gaps = []; b.work = []; b.arrivals = []; b.deliveries = 0; b.delivered = 0; b.spent = { delivery: 0, frame: 0, resize: 0, timer: 0, layout: 0, update: 0 }; b.paints = 0; return 1`);
      await s.type("[data-testid=prompt]", "fluxo");
      await s.click("[data-testid=send]");
      // The stream's end: no frame measured for a second after its length.
      await sleep(SECONDS * 1000);
      let count = -1;
      for (let i = 0; i < 120; ++i) {
        const now = await s.execute("return window.__TARVO_BENCH__.latencies.length");
        if (now === count) break;
        count = now;
        await sleep(1000);
      }
      results[render ? "on" : "off"] = await s.execute("const b = window.__TARVO_BENCH__; return { latencies: b.latencies, gaps: b.gaps, work: b.work, arrivals: b.arrivals, deliveries: b.deliveries, delivered: b.delivered, spent: b.spent, paints: b.paints }");
      if (!render) await s.execute("window.__TARVO_BENCH__.render = true; return 1");
      // The next run starts from a fresh agent.
      await s.execute("document.querySelector('[data-testid=reconnect]')?.click(); return 1");
    }

    // 3. A reply of 2,000 lines, rendering on and then off.
    const long = {};
    for (const render of [true, false]) {
      await s.execute(`document.querySelector('[data-session-id="${longId}"] .session-open').click(); return 1`);
      await s.until("return document.querySelector('[data-testid=status-chip]')?.dataset.status === 'ready'", { timeoutMs: 60000 });
      await s.type("[data-testid=prompt]", "longo 2000");
      await s.execute(`const b = window.__TARVO_BENCH__; b.render = ${render}; b.gaps = []; b.long = []; b.work = []; b.spent = { delivery: 0, frame: 0, resize: 0, timer: 0, layout: 0, update: 0 }; b.endedAt = null; b.asked = performance.now(); return 1`);
      await s.click("[data-testid=send]");
      await s.until("return window.__TARVO_BENCH__.endedAt !== null", { timeoutMs: 120000 });
      long[render ? "on" : "off"] = await s.execute("const b = window.__TARVO_BENCH__; return { took: b.endedAt - b.asked, longest: Math.max(0, ...b.gaps), long: b.long.map((l) => ({ ...l, at: Math.round(l.at - b.asked) })), gaps: b.gaps.filter((g) => g > 100), work: b.work.filter((w) => w > 30).map(Math.round), spent: b.spent }");
      if (DETAIL) console.log(render, JSON.stringify(long[render ? "on" : "off"].long).slice(0, 3000), JSON.stringify(long[render ? "on" : "off"].gaps), JSON.stringify(long[render ? "on" : "off"].work), JSON.stringify(long[render ? "on" : "off"].spent));
      await s.execute("window.__TARVO_BENCH__.render = true; document.querySelector('[data-testid=reconnect]')?.click(); return 1");
    }

    console.log(`  open a session of ${MESSAGES} stored messages: ${opened.shown.toFixed(0)} ms to first rows, ${opened.painted.toFixed(0)} ms to the frame that paints them; ${rows} rows in the DOM`);
    console.log(`    the first chat opened before it (empty): ${empty.toFixed(0)} ms to its paint; aim: 200 ms to the paint`);
    console.log(`  longest main-thread task while opening: ${fmt(Math.max(...openGaps, 0))} ms`);
    console.log(`    main-thread time while opening, ms: animation frames ${fmt(openSpent.frame)}, resize observers ${fmt(openSpent.resize)}, timers ${fmt(openSpent.timer)}, (layout reads ${fmt(openSpent.layout)}), frame updates ${fmt(openSpent.update)} in ${openSpent.paints} paints`);
    if (DETAIL) console.log(JSON.stringify(openSpent.long));
    console.log(`  scroll end to start (${scrolled} pages), longest task: ${fmt(Math.max(...scrollGaps, 0))} ms`);
    console.log(`  stream ${RATE} frames/s for ${SECONDS} s:       frames   p50 ms   p99 ms  longest task ms  page work per paint p50/p99/max ms`);
    for (const [name, r] of [["rendering on ", results.on], ["floor (off)  ", results.off]]) {
      const l = stats(r.latencies);
      const w = stats(r.work);
      console.log(`    ${name}                  ${String(l.n).padStart(7)}  ${fmt(l.p50)}  ${fmt(l.p99)}  ${fmt(Math.max(...r.gaps, 0))}          ${fmt(w.p50)} ${fmt(w.p99)} ${fmt(Math.max(...r.work, 0))}`);
    }
    console.log("  delivery into the page (agent -> the page's listener):  runs/s  frames per run  p50 ms   p99 ms");
    for (const [name, r] of [["rendering on ", results.on], ["floor (off)  ", results.off]]) {
      const a = stats(r.arrivals);
      console.log(`    ${name}                                       ${String(Math.round(r.deliveries / SECONDS)).padStart(6)}  ${fmt(r.delivered / Math.max(1, r.deliveries))}        ${fmt(a.p50)}  ${fmt(a.p99)}`);
    }
    console.log("  main-thread time by kind, ms over the stream:  deliveries  animation frames  resize observers  timers  (layout reads)  paints/s  late timer ms  frame updates ms");
    for (const [name, r] of [["rendering on ", results.on], ["floor (off)  ", results.off]]) {
      const t = r.spent;
      console.log(`    ${name}                                ${fmt(t.delivery)}  ${fmt(t.frame)}           ${fmt(t.resize)}           ${fmt(t.timer)}  ${fmt(t.layout)}  ${fmt(r.paints / SECONDS)}  ${fmt(r.gaps.reduce((a, b) => a + b, 0))}  ${fmt(t.update)}`);
    }
    const on = stats(results.on.latencies).p99;
    const off = stats(results.off.latencies).p99;
    console.log(`  frame-to-paint p99 with rendering on / floor: ${(on / off).toFixed(2)}x`);
    console.log(`  a reply of 2,000 lines (100 chunks, 20 ms apart), from send to its end painted: ${long.on.took.toFixed(0)} ms (longest task ${long.on.longest.toFixed(0)} ms)`);
    console.log(`    floor (off): ${long.off.took.toFixed(0)} ms (longest task ${long.off.longest.toFixed(0)} ms); ratio ${(long.on.took / long.off.took).toFixed(2)}x (aim 1.2x, no task over 50 ms)`);
    console.log(`  load average: ${loadavg().map((n) => n.toFixed(1)).join(" ")}`);
    console.log("  aim: p99 frame-to-paint under 50 ms, no task over 100 ms");
  } finally {
    await s.close();
    driver.stop();
  }
}

main().then(
  () => setTimeout(() => process.exit(0), 200),
  (error) => {
    console.error(String(error.stack ?? error).slice(0, 2000));
    process.exit(1);
  },
);
