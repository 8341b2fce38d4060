// The chat under load in the real window, each figure beside its floor in the
// same run, the two sides taking turns (round by round, the order swapped
// every round), each run in a session of its own:
//   1. a session of 2,000 stored messages opens (beside an empty session
//      opened the same way) and scrolls end to end;
//   2. the fake agent streams 5,000 frames a second for 10 s into a chat,
//      beside the same page with rendering switched off (the floor) and a
//      bare WebKitGTK page fed the same frames (window_bare.mjs, the
//      baseline of the aims: frame to paint, and a frame's row on screen);
//   3. the agent streams a reply of 2,000 lines, beside the same floor.
// Frame-to-paint latency runs from the frame's time of writing by the agent
// to the end of the paint that follows the page's applying it (a timer
// queued in the frame's own callbacks runs after its paint); the longest
// main-thread task is the longest lateness of a 16 ms interval timer. Each
// figure is printed with the load average when it was taken.
// Run by window_bench.mjs.
import { mkdirSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { sleep } from "../tests/e2e/webdriver.mjs";
import { watchCpu } from "./web_process_cpu.mjs";

const MESSAGES = 2000;
// The last messages the chat reads and draws first (state/chat.ts).
const FIRST_MESSAGES = 50;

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

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => `load ${loadavg()[0].toFixed(1)}`;
const fmt = (n) => (Number.isFinite(n) ? n.toFixed(1).padStart(7) : "      -");
const verdict = (ok) => (ok ? "met" : "NOT met");

// Installed in the page: times frames to the paint that shows them and
// watches how late a 16 ms timer runs (a task that holds the main thread
// delays it).
const PROBE = `
  const bench = { render: true, latencies: [], gaps: [], last: 0, inFrame: false };
  bench.endedAt = null;
  const raf = window.requestAnimationFrame.bind(window);
  const timeout = window.setTimeout.bind(window);
  // After the paint that follows: inside an animation-frame callback that
  // is this frame's own paint, elsewhere the next frame's.
  const afterPaint = (fn) => (bench.inFrame ? timeout(fn, 0) : raf(() => timeout(fn, 0)));
  bench.measure = (frames) => {
    if (frames.some((f) => f && f.type === "agent_end")) afterPaint(() => { bench.endedAt = performance.now(); });
    for (const f of frames) if (f && f.type === "tool_execution_start" && typeof f.sentAt === "number") bench.toolSent.set(f.toolCallId, f.sentAt);
    const sent = frames.map((f) => (f && typeof f.sentAt === "number" ? f.sentAt : null)).filter((t) => t !== null);
    if (sent.length === 0) return;
    afterPaint(() => {
      const now = performance.timeOrigin + performance.now();
      for (const t of sent) bench.latencies.push(now - t);
    });
  };
  // A frame's row on screen: a tool run's row, from its start frame's time
  // of writing to the paint after the row joins the drawn list.
  bench.rowsDrawn = (rows) => {
    const sent = [];
    for (const row of rows) {
      const at = row && row.kind === "tool" ? bench.toolSent.get(row.toolCallId) : undefined;
      if (at !== undefined) { sent.push(at); bench.toolSent.delete(row.toolCallId); }
    }
    if (sent.length) afterPaint(() => { const now = performance.timeOrigin + performance.now(); for (const t of sent) bench.rows.push(now - t); });
  };
  // The reducer's time per frame, by the size of the list it grew.
  bench.reduced = (ms, frames, items) => { bench.reducer.push([ms, frames, items]); };
  // The same stream replayed through the page's reducer (which the chat
  // hands over, bench.reduce) with nothing else running: the page's clock
  // counts whole milliseconds, so each call's time above is 0 or 1 ms and
  // their sum mostly noise. The frames are the fake agent's flood (a message
  // of 20 deltas and a tool run) in slices of the run's own size, made
  // before the clock starts. Each sample times, as one block of tens of
  // milliseconds, either the stream's start (up to a tenth of its rows,
  // from an empty list, repeated) or its second half (from a copy of the
  // list at half its rows), about as many frames each, the two in turn; the
  // first two samples warm the compiler and are not counted. Answers each
  // sample's time per frame (µs), so that a median leaves out the samples
  // that another process or a collection interrupted.
  bench.replay = (total, slice, samples) => {
    const reduce = bench.reduce;
    if (!reduce) return null;
    const words = Array.from({ length: 20 }, (_, i) => "palavra" + i).join(" ");
    const frame = (sent) => {
      const n = Math.floor(sent / 24), k = sent % 24;
      if (k === 0) return { type: "message_start", message: { role: "assistant", content: [] } };
      if (k <= 20) return { type: "message_update", assistantMessageEvent: { type: "text_delta", delta: "palavra" + (k - 1) + " " } };
      if (k === 21) return { type: "message_end", message: { role: "assistant", content: [{ type: "text", text: words }], timestamp: 1 } };
      if (k === 22) return { type: "tool_execution_start", toolCallId: "c" + n, toolName: "bash", args: { command: "echo " + n } };
      return { type: "tool_execution_end", toolCallId: "c" + n, toolName: "bash", result: { content: [{ type: "text", text: String(n) }] }, isError: false };
    };
    const most = Math.ceil(total / 24) * 2;
    const slices = [];
    for (let sent = 0; sent < total; ) { const s = []; while (s.length < slice && sent < total) s.push(frame(sent++)); slices.push(s); }
    const fresh = () => reduce({ items: [], messages: [], running: false, streaming: -1, turnHadMessage: false, nextKey: 1 }, [{ type: "agent_start" }]);
    const copy = (v) => ({ ...v, items: v.items.slice(), messages: v.messages.slice() });
    // Where the parts begin and end, and the list at half its rows.
    let view = fresh(), smallEnd = -1, largeStart = -1, half = null;
    for (let i = 0; i < slices.length; ++i) {
      view = reduce(view, slices[i]);
      if (smallEnd < 0 && view.items.length > most / 10) smallEnd = i;
      if (largeStart < 0 && view.items.length > most / 2) { largeStart = i + 1; half = copy(view); }
    }
    if (smallEnd <= 0 || !half) return null;
    const count = (from, to) => slices.slice(from, to).reduce((n, s) => n + s.length, 0);
    const largeFrames = count(largeStart, slices.length);
    const repeats = Math.max(1, Math.round(largeFrames / count(0, smallEnd)));
    const timeSmall = () => {
      let frames = 0;
      const t = performance.now();
      for (let r = 0; r < repeats; ++r) { let v = fresh(); for (let i = 0; i < smallEnd; ++i) { v = reduce(v, slices[i]); frames += slices[i].length; } }
      return ((performance.now() - t) * 1000) / frames;
    };
    const timeLarge = () => {
      let v = copy(half);
      const t = performance.now();
      for (let i = largeStart; i < slices.length; ++i) v = reduce(v, slices[i]);
      return ((performance.now() - t) * 1000) / largeFrames;
    };
    const small = [], large = [];
    for (let i = 0; i < samples + 2; ++i) {
      const pair = i % 2 === 0 ? [timeSmall(), timeLarge()] : [timeLarge(), timeSmall()].reverse();
      if (i >= 2) { small.push(pair[0]); large.push(pair[1]); }
    }
    return { small, large, most, frames: largeFrames };
  };
  bench.reset = () => {
    Object.assign(bench, { slow: [], slowGaps: [], latencies: [], rows: [], toolSent: new Map(), gaps: [], work: [], arrivals: [], deliveries: 0, delivered: 0, paints: 0, long: [], endedAt: null, reducer: [],
      spent: { delivery: 0, frame: 0, resize: 0, timer: 0, layout: 0, update: 0 } });
    bench.last = performance.now();
  };
  // The page's own work per animation frame: the chat's flush (reducer)
  // and the render it causes, which runs as microtasks right after it.
  let lastPaint = -1;
  window.requestAnimationFrame = (callback) => raf((time) => {
    if (time !== lastPaint) {
      lastPaint = time; bench.paints++;
      // From the frame's start to the first task after it: the frame's
      // scripts, style, layout and paint on the main thread.
      const frameStart = performance.now();
      timeout(() => { const u = performance.now() - frameStart; bench.spent.update += u; if (u > 100) bench.slow.push([Math.round(frameStart), Math.round(u)]); }, 0);
    }
    const start = performance.now();
    bench.inFrame = true;
    try { callback(time); } finally {
      // The renders the callback causes run as its microtasks, before the
      // frame's paint: what they draw is painted in this frame.
      queueMicrotask(() => queueMicrotask(() => { bench.inFrame = false; const spent = performance.now() - start; bench.work.push(spent); bench.spent.frame += spent; }));
    }
  });
  // Where the main thread's time goes, by kind of task (ms summed): the
  // deliveries' listeners, animation-frame callbacks, resize observers and
  // timers; the rest is parsing, style, layout and paint.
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
  // The delivery path alone: a frame's arrival in the page (its listener
  // runs inside the window's script run) and the number of script runs that
  // carried frames (one run's listeners all run before its microtasks).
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
  bench.reset();
  setInterval(() => { const now = performance.now(); const g = Math.max(0, now - bench.last - 16); bench.gaps.push(g); if (g > 100) bench.slowGaps.push([Math.round(bench.last), Math.round(g)]); bench.last = now; }, 16);
  window.__TARVO_BENCH__ = bench;
  return 1;`;

// Clicks a session in the sidebar, scrolling its list until the row is drawn.
const OPEN = (id) => `
  const done = arguments[arguments.length - 1]; const t0 = performance.now();
  const list = document.querySelector('[data-testid=projects]');
  const row = () => document.querySelector('[data-session-id="${id}"] .session-open');
  const find = (tries) => {
    if (row()) { row().scrollIntoView({ block: "nearest" }); done(1); }
    else if (tries > 200 || !list) done(0);
    else { list.scrollTop = tries === 0 ? 0 : list.scrollTop + list.clientHeight / 2; requestAnimationFrame(() => find(tries + 1)); }
  };
  find(0);`;

// The open itself, timed to the first rows (`shown`: the moment they are in
// the page, seen by a mutation observer, which runs before any paint that
// follows) and to the end of the paint that shows them.
const TIMED_OPEN = (id, ready) => `
  const done = arguments[arguments.length - 1];
  // The chat shown before (each chat draws a conversation of its own).
  const before = document.querySelector('[data-testid=conversation]');
  // The chat's marks: its first read answered, the rest answered.
  const marks = ["tarvo-chat-first-part", "tarvo-chat-rest"];
  for (const m of marks) performance.clearMarks(m);
  const t0 = performance.now();
  let shown = NaN;
  const at = (m) => (performance.getEntriesByName(m)[0]?.startTime ?? NaN) - t0;
  const seen = () => { if (!Number.isNaN(shown) || !(${ready})) return false; shown = performance.now() - t0; observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => done({ shown, painted: performance.now() - t0, read: at(marks[0]) }), 0)); return true; };
  const observer = new MutationObserver(seen);
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  document.querySelector('[data-session-id="${id}"] .session-open').click();
  const wait = () => { if (Number.isNaN(shown) && !seen()) setTimeout(wait, 5); };
  wait();`;

const SHOWN = "document.querySelector('[data-testid=conversation]')";
const EMPTY_READY = `${SHOWN} && ${SHOWN} !== before && document.querySelector('[data-testid=prompt]')`;
const LONG_READY = `${SHOWN} && ${SHOWN} !== before && [...${SHOWN}.querySelectorAll('[data-testid=item-user]')].some((e) => e.textContent.includes('Pergunta'))`;

const takeRun = `const b = window.__TARVO_BENCH__; return { latencies: b.latencies, rows: b.rows, gaps: b.gaps, work: b.work, arrivals: b.arrivals,
  deliveries: b.deliveries, delivered: b.delivered, spent: b.spent, paints: b.paints, long: b.long, reducer: b.reducer, slow: b.slow, slowGaps: b.slowGaps }`;

// Sessions for every run, each in its own project folder: fresh sessions
// keep the runs alike (a chat once opened keeps its rows and its agent).
function makeSessions(call, root, name, count, fill) {
  const folder = path.join(root, name.toLowerCase());
  mkdirSync(folder);
  const project = call("create_project", { request: { name, folderPath: folder } });
  const ids = [project.sessions[0].id];
  while (ids.length < count) ids.push(call("create_session", { request: { projectId: project.id, title: `${name} ${ids.length}` } }).id);
  if (fill) for (const id of ids) fill(id);
  return ids;
}

// Alternating order: on/off in even rounds, off/on in odd ones.
function* turns(rounds) {
  for (let r = 0; r < rounds; ++r) for (const on of r % 2 === 0 ? [true, false] : [false, true]) yield { round: r, on };
}

async function opens(s, sessions, rounds) {
  const times = { long: [], empty: [] };
  let spent = null;
  for (const { round, on } of turns(rounds)) {
    const id = on ? sessions.long[round] : sessions.empty[round];
    await s.executeAsync(OPEN(id));
    await s.execute("window.__TARVO_BENCH__.reset(); return 1");
    times[on ? "long" : "empty"].push(await s.executeAsync(TIMED_OPEN(id, on ? LONG_READY : EMPTY_READY)));
    if (on && !spent) spent = { gap: Math.max(0, ...(await s.execute("return window.__TARVO_BENCH__.gaps"))), ...(await s.execute(takeRun)).spent };
    await sleep(1500);
  }
  // The stored messages through the bridge alone (the native read, its
  // answer's text and the page's parse): all of them, what an open that
  // read them at once waited for before it drew anything (the baseline),
  // and the last ones alone, what the open waits for now.
  const timedRead = (part) => `const done = arguments[arguments.length - 1]; const t0 = performance.now();
      window.__TARVO__.invoke("load_session_messages", { sessionId: ${JSON.stringify(sessions.long[0])}, ...${JSON.stringify(part)} })
        .then(() => done(performance.now() - t0), (e) => done(-1));`;
  const read = [];
  const first = [];
  for (let i = 0; i < 3; ++i) {
    read.push(await s.executeAsync(timedRead({})));
    first.push(await s.executeAsync(timedRead({ last: FIRST_MESSAGES })));
  }
  return { times, spent, read: median(read), first: median(first), load: load() };
}

async function scrollLong(s, id) {
  await s.executeAsync(OPEN(id));
  await s.execute(`document.querySelector('[data-session-id="${id}"] .session-open').click(); return 1`);
  await s.until("return document.querySelectorAll('[data-testid=conversation] [data-testid=item-user]').length > 0");
  await sleep(1000);
  await s.execute("window.__TARVO_BENCH__.reset(); return 1");
  const steps = await s.executeAsync(
    `const done = arguments[arguments.length - 1]; const c = document.querySelector('[data-testid=conversation]');
     let steps = 0; const step = () => { c.scrollTop = Math.max(0, c.scrollTop - c.clientHeight);
       if (c.scrollTop > 0 && steps++ < 2000) setTimeout(step, 16); else done(steps); }; step();`,
  );
  const gap = Math.max(0, ...(await s.execute("return window.__TARVO_BENCH__.gaps")));
  const rows = await s.execute("return document.querySelectorAll('[data-testid=conversation] [data-index]').length");
  return { steps, gap, rows, load: load() };
}

async function startTurn(s, id, prompt, on) {
  await s.executeAsync(OPEN(id));
  await s.execute(`document.querySelector('[data-session-id="${id}"] .session-open').click(); return 1`);
  await s.until("return document.querySelector('[data-testid=status-chip]')?.dataset.status === 'ready'", { timeoutMs: 60000 });
  await s.type("[data-testid=prompt]", prompt);
  await s.execute(`const b = window.__TARVO_BENCH__; b.reset(); b.render = ${on}; b.asked = performance.now(); return 1`);
  await s.click("[data-testid=send]");
}

async function floods(s, pid, sessions, rounds, seconds, bare, detail) {
  const runs = { on: [], off: [], bare: [] };
  for (const { round, on } of turns(rounds)) {
    const cpu = watchCpu(pid);
    await startTurn(s, on ? sessions.floodOn[round] : sessions.floodOff[round], "fluxo", on);
    // The stream's end: no frame measured for a second after its length.
    await sleep(seconds * 1000);
    let count = -1;
    for (let i = 0; i < 120; ++i) {
      const now = await s.execute("return window.__TARVO_BENCH__.latencies.length");
      if (now === count) break;
      count = now;
      await sleep(1000);
    }
    const run = await s.execute(takeRun);
    run.cpu = cpu.stop();
    // The reducer replayed, in slices of the run's mean size.
    if (on) {
      const slice = Math.max(1, Math.round(run.reducer.reduce((n, c) => n + c[1], 0) / Math.max(1, run.reducer.length)));
      run.replay = await s.execute(`return window.__TARVO_BENCH__.replay(${run.delivered}, ${slice}, 20)`);
    }
    if (detail && on) console.log("on ", JSON.stringify(run.long).slice(0, 3000), JSON.stringify(run.work.filter((w) => w > 30).map(Math.round)), JSON.stringify(run.spent), "slow frames", JSON.stringify(run.slow), "gaps", JSON.stringify(run.slowGaps), await s.execute("return document.querySelectorAll('[data-testid=conversation] [data-index]').length + ' rows, ' + document.getElementsByTagName('*').length + ' elements'"));
    runs[on ? "on" : "off"].push({ ...run, load: loadavg()[0] });
    await s.execute("window.__TARVO_BENCH__.render = true; return 1");
    // The bare page's run right after each of the chat's own.
    if (on && bare) runs.bare.push({ ...(await bare()), load: loadavg()[0] });
  }
  return runs;
}

async function longReplies(s, sessions, rounds, detail) {
  const runs = { on: [], off: [] };
  for (const { round, on } of turns(rounds)) {
    await startTurn(s, on ? sessions.longOn[round] : sessions.longOff[round], "longo 2000", on);
    await s.until("return window.__TARVO_BENCH__.endedAt !== null", { timeoutMs: 120000 });
    const run = await s.execute(`const b = window.__TARVO_BENCH__; return { took: b.endedAt - b.asked, longest: Math.max(0, ...b.gaps),
      long: b.long.map((l) => ({ ...l, at: Math.round(l.at - b.asked) })), gaps: b.gaps.filter((g) => g > 50), work: b.work.filter((w) => w > 30).map(Math.round) }`);
    if (detail) console.log(on ? "on " : "off", JSON.stringify(run.long).slice(0, 3000), JSON.stringify(run.gaps), JSON.stringify(run.work));
    runs[on ? "on" : "off"].push({ ...run, load: loadavg()[0] });
    await s.execute("window.__TARVO_BENCH__.render = true; return 1");
  }
  return runs;
}

const joined = (runs, key) => runs.flatMap((r) => r[key]);
const sum = (runs, key) => runs.reduce((n, r) => n + r[key], 0);
const loads = (runs) => runs.map((r) => r.load.toFixed(1)).join("/");

function printOpen(open, scroll) {
  const long = { shown: median(open.times.long.map((t) => t.shown)), painted: median(open.times.long.map((t) => t.painted)) };
  const empty = { shown: median(open.times.empty.map((t) => t.shown)), painted: median(open.times.empty.map((t) => t.painted)) };
  console.log(`  open a session (medians of ${open.times.long.length})       to first rows ms   to their paint ms   (${open.load})`);
  console.log(`    ${MESSAGES} stored messages                  ${fmt(long.shown)}            ${fmt(long.painted)}     aim < 200 ms to first rows: ${verdict(long.shown < 200)}`);
  console.log(`      of which the first part's read, from the click to its answer: ${fmt(median(open.times.long.map((t) => t.read)))} ms`);
  console.log(`    an empty session (baseline)            ${fmt(empty.shown)}            ${fmt(empty.painted)}     ${(long.shown / empty.shown).toFixed(2)}x`);
  console.log(`    through the bridge alone (medians of 3): the last ${FIRST_MESSAGES}, read first ${fmt(open.first)} ms; all ${MESSAGES} at once ${fmt(open.read)} ms (the baseline: what an open reading them at once waited for before drawing)`);
  console.log(`    first rows ${long.shown.toFixed(0)} ms against the whole read's ${open.read.toFixed(0)} ms: ${(long.shown / open.read).toFixed(2)}x`);
  const t = open.spent;
  console.log(`    while opening ${MESSAGES}: longest task ${fmt(t.gap)} ms; animation frames ${fmt(t.frame)}, resize observers ${fmt(t.resize)}, timers ${fmt(t.timer)}, (layout reads ${fmt(t.layout)}), frame updates ${fmt(t.update)} ms`);
  console.log(`  scroll ${MESSAGES} messages end to start (${scroll.steps} pages, ${scroll.rows} rows in the DOM): longest task ${fmt(scroll.gap)} ms (${scroll.load})`);
}

function printFlood(runs, rate, seconds) {
  const side = (r) => ({ l: stats(joined(r, "latencies")), w: stats(joined(r, "work")), gap: Math.max(0, ...joined(r, "gaps")), paints: sum(r, "paints") / (seconds * r.length) });
  const on = side(runs.on);
  const off = side(runs.off);
  console.log(`  stream ${rate} frames/s for ${seconds} s, ${runs.on.length} runs a side:  frames   p50 ms   p99 ms  paints/s  longest task ms  page work per paint p50/p99 ms  load`);
  for (const [name, r, v] of [["rendering on", runs.on, on], ["floor (off)", runs.off, off]]) {
    console.log(`    ${name.padEnd(38)} ${String(v.l.n).padStart(7)}  ${fmt(v.l.p50)}  ${fmt(v.l.p99)}  ${fmt(v.paints)}  ${fmt(v.gap)}          ${fmt(v.w.p50)} ${fmt(v.w.p99)}    ${loads(r)}`);
  }
  if (runs.bare.length > 0) {
    const bare = side(runs.bare);
    console.log(`    ${"bare WebKitGTK page, same frames".padEnd(38)} ${String(bare.l.n).padStart(7)}  ${fmt(bare.l.p50)}  ${fmt(bare.l.p99)}  ${fmt(bare.paints)}  ${fmt(bare.gap)}                            ${loads(runs.bare)}`);
    const scripts = sum(runs.bare, "scripts");
    console.log(`      the bare page's scripts: ${Math.round(scripts / (seconds * runs.bare.length))} a second, ${(sum(runs.bare, "scriptBytes") / Math.max(1, scripts)).toFixed(0)} bytes each`);
    const rows = stats(joined(runs.on, "rows"));
    console.log(`    frame-to-paint p99 ${on.l.p99.toFixed(0)} ms, the bare page's ${bare.l.p99.toFixed(0)} ms: ${(on.l.p99 / bare.l.p99).toFixed(2)}x (aim <= 1.2x: ${verdict(on.l.p99 <= 1.2 * bare.l.p99)})`);
    console.log(`    a frame's row on screen (${rows.n} tool rows) p50 ${rows.p50.toFixed(0)} ms, p99 ${rows.p99.toFixed(0)} ms: ${(rows.p99 / bare.l.p99).toFixed(2)}x the bare page's frame-to-paint p99 (aim <= 1.2x: ${verdict(rows.p99 <= 1.2 * bare.l.p99)})`);
  }
  printCpu(runs);
  console.log(`    frame-to-paint p99 ${on.l.p99.toFixed(0)} ms (floor ${off.l.p99.toFixed(0)} ms, ${(on.l.p99 / off.l.p99).toFixed(2)}x): aim < 50 ms: ${verdict(on.l.p99 < 50)}`);
  console.log(`    paints/s ${(on.paints / off.paints).toFixed(2)}x the floor's: aim >= 0.8x: ${verdict(on.paints >= 0.8 * off.paints)}`);
  console.log("    delivery into the page (agent -> the page's listener):  runs/s  frames per run  p50 ms   p99 ms");
  for (const [name, r] of [["rendering on", runs.on], ["floor (off)", runs.off]]) {
    const a = stats(joined(r, "arrivals"));
    const deliveries = sum(r, "deliveries");
    console.log(`      ${name.padEnd(50)} ${String(Math.round(deliveries / (seconds * r.length))).padStart(6)}  ${fmt(sum(r, "delivered") / Math.max(1, deliveries))}        ${fmt(a.p50)}  ${fmt(a.p99)}`);
  }
  console.log("    main-thread time by kind, ms a run:  deliveries  animation frames  resize observers  timers  (layout reads)  frame updates");
  for (const [name, r] of [["rendering on", runs.on], ["floor (off)", runs.off]]) {
    const t = (k) => r.reduce((n, x) => n + x.spent[k], 0) / r.length;
    console.log(`      ${name.padEnd(30)}   ${fmt(t("delivery"))}  ${fmt(t("frame"))}           ${fmt(t("resize"))}           ${fmt(t("timer"))}  ${fmt(t("layout"))}      ${fmt(t("update"))}`);
  }
  printReducer(runs.on);
}

// The web process's CPU time a run (s), beside the bare page's: the whole
// process, its main thread, the JavaScript compiler's threads (JITWorker)
// and the busiest of its other threads. A window's first stream also pays
// for compiling the page's code, so each run's figures (and its p99) are
// listed in order.
function printCpu(runs) {
  console.log("    the web process's CPU a run, s (means; each run in order):  whole   main thread   compiler threads   other threads");
  for (const [name, r] of [["rendering on", runs.on], ["floor (off)", runs.off], ["bare WebKitGTK page", runs.bare]]) {
    const cpus = r.map((x) => x.cpu).filter(Boolean);
    if (cpus.length === 0) continue;
    const mean = (f) => cpus.reduce((n, c) => n + f(c), 0) / cpus.length;
    const jit = (c) => c.threads.JITWorker ?? 0;
    const names = [...new Set(cpus.flatMap((c) => Object.keys(c.threads)))].filter((n) => n !== "JITWorker");
    const others = names.map((n) => [n, mean((c) => c.threads[n] ?? 0)]).sort((a, b) => b[1] - a[1]).slice(0, 2);
    const each = (f) => cpus.map((c) => f(c).toFixed(2)).join("/");
    const p99 = r.map((x) => stats(x.latencies).p99.toFixed(0)).join("/");
    console.log(
      `      ${name.padEnd(30)} ${fmt(mean((c) => c.total))} (${each((c) => c.total)})  ${fmt(mean((c) => c.main))}  ${fmt(mean(jit))} (${each(jit)})  ${others.map(([n, t]) => `${n} ${t.toFixed(2)}`).join(", ")}; frame-to-paint p99 ms ${p99}`,
    );
  }
}

// The reducer's cost per frame while the list is small and once it is
// large: the same per frame whatever the list's length.
function printReducer(runs) {
  const calls = joined(runs, "reducer");
  if (calls.length === 0) return;
  const most = Math.max(...calls.map((c) => c[2]));
  const perFrame = (part) => {
    const ms = part.reduce((n, c) => n + c[0], 0);
    const frames = part.reduce((n, c) => n + c[1], 0);
    return { us: (ms * 1000) / Math.max(1, frames), frames };
  };
  const small = perFrame(calls.filter((c) => c[2] <= most / 10));
  const large = perFrame(calls.filter((c) => c[2] > most / 2));
  const text = (p) => `${p.us.toFixed(2)} µs over ${p.frames} frames`;
  // Constant: the long list's cost no more than the short one's (the first
  // frames also pay for the page's compiling the reducer).
  console.log(`    the reducer's time per frame in the stream (each call on a clock of whole ms): up to ${Math.round(most / 10)} rows ${text(small)}; past ${Math.round(most / 2)} rows ${text(large)}: ${(large.us / small.us).toFixed(2)}x`);
  const replays = runs.map((r) => r.replay).filter(Boolean);
  if (replays.length === 0) return;
  const rs = median(replays.flatMap((r) => r.small));
  const rl = median(replays.flatMap((r) => r.large));
  const samples = replays.reduce((n, r) => n + r.small.length, 0);
  const rows = replays[0].most;
  console.log(`    the reducer's time per frame, the stream replayed (medians of ${samples} samples a side of about ${replays[0].frames} frames): up to ${Math.round(rows / 10)} rows ${rs.toFixed(2)} µs (the baseline); past ${Math.round(rows / 2)} rows ${rl.toFixed(2)} µs: ${(rl / rs).toFixed(2)}x (aim: constant, at most 1.2x: ${verdict(rl <= 1.2 * rs)})`);
}

function printLong(runs) {
  const took = (r) => median(r.map((x) => x.took));
  const longest = (r) => Math.max(...r.map((x) => x.longest));
  const on = took(runs.on);
  const off = took(runs.off);
  console.log(`  a reply of 2,000 lines (100 chunks, 20 ms apart), ${runs.on.length} runs a side: send to its end painted ms (median), longest task ms, load`);
  console.log(`    rendering on                        ${fmt(on)}   ${fmt(longest(runs.on))}   ${loads(runs.on)}`);
  console.log(`    floor (off)                         ${fmt(off)}   ${fmt(longest(runs.off))}   ${loads(runs.off)}`);
  console.log(`    ${(on / off).toFixed(2)}x the floor (aim 1.2x: ${verdict(on / off <= 1.2)}); no task over 50 ms: ${verdict(longest(runs.on) <= 50)}`);
}

// `call` runs one command through tarvo-invoke; `open` starts a window
// session; `only` picks among "open", "flood" and "long". Prints its
// figures as it goes.
export async function streamPart({ call, root, open, rounds, rate, seconds, detail, bare, only = ["open", "flood", "long"] }) {
  const stored = conversation(MESSAGES);
  const sessions = {
    empty: makeSessions(call, root, "Vazia", rounds),
    long: makeSessions(call, root, "Longa", rounds, (id) => call("save_session_messages", { request: { sessionId: id, messages: stored } })),
    floodOn: makeSessions(call, root, "Fluxo", rounds),
    floodOff: makeSessions(call, root, "Piso", rounds),
  };
  sessions.longOn = makeSessions(call, root, "Resposta", rounds);
  sessions.longOff = makeSessions(call, root, "Resposta-piso", rounds);
  const warm = makeSessions(call, root, "Primeira", 1);
  const { s, pid, close } = await open();
  try {
    await s.until("return document.documentElement.dataset.ready === '1'", { timeoutMs: 60000 });
    await s.command("POST", "/timeouts", { script: 300000 });
    await s.execute(PROBE);
    // The window's first chat, an empty one (what every first chat costs,
    // before the others are timed).
    await s.executeAsync(OPEN(warm[0]));
    const first = await s.executeAsync(TIMED_OPEN(warm[0], EMPTY_READY));
    console.log(`  the window's first chat (empty): ${first.painted.toFixed(0)} ms to its paint (${load()})`);
    await sleep(2000);
    if (only.includes("open")) {
      const open = await opens(s, sessions, rounds);
      printOpen(open, await scrollLong(s, sessions.long[0]));
    }
    if (only.includes("flood")) printFlood(await floods(s, pid, sessions, rounds, seconds, bare, detail), rate, seconds);
    if (only.includes("long")) printLong(await longReplies(s, sessions, rounds, detail));
  } finally {
    await close();
  }
}
