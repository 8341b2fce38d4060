// The project tools under load, in the real tarvo window (Release build)
// driven through WebKitWebDriver under Xvfb:
//   1. a project of 100,000 files: the tree opens, then a folder of 500
//      entries is expanded;
//   2. a git status of 1,000 changed files is listed in the git panel;
//   3. a terminal prints 5 MB (yes | head -c 5M), beside a bare pty read of
//      the same and a bare xterm.js page fed the same bytes
//      (terminal_bare.mjs), taking turns.
// Each figure stands beside the native command's own time for the same work
// (the same command called through the window's bridge, nothing drawn), with
// the longest main-thread task (the longest lateness of a 16 ms timer) and
// the load average.
//
//   cmake --build build/release
//   node bench/project_tools_bench.mjs [build/release]
// TARVO_TOOLS_BENCH_PARTS=terminal (or tree, git) runs some parts;
// TARVO_BENCH_TERMINAL_MB and TARVO_BENCH_TERMINAL_ROUNDS size the terminal's.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startDriver, startXvfb } from "../tests/e2e/webdriver.mjs";
import { bareTerminalRun } from "./terminal_bare.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(here, "../build/release"));
const exe = path.join(build, "tarvo");
const invoke = path.join(build, "tools/tarvo-invoke");
const FILES = 100_000;
const FOLDER = 500;
const CHANGED = 1000;
const TERMINAL_MB = Number(process.env.TARVO_BENCH_TERMINAL_MB ?? 5);
const TERMINAL_ROUNDS = Number(process.env.TARVO_BENCH_TERMINAL_ROUNDS ?? 3);
const PARTS = (process.env.TARVO_TOOLS_BENCH_PARTS ?? "tree,git,terminal").split(",");

const root = mkdtempSync(path.join(tmpdir(), "tarvo-bench-tools-"));
const big = path.join(root, "grande");
const repo = path.join(root, "repo");
for (const d of ["home", "runtime", "grande", "repo"]) mkdirSync(path.join(root, d), { mode: 0o700 });
const env = {
  ...process.env,
  HOME: path.join(root, "home"),
  VUND_STUDIO_DATA_DIR: path.join(root, "data"),
  XDG_DATA_HOME: path.join(root, "xdg-data"),
  XDG_CACHE_HOME: path.join(root, "xdg-cache"),
  XDG_CONFIG_HOME: path.join(root, "xdg-config"),
  XDG_RUNTIME_DIR: path.join(root, "runtime"),
  PATH: `${path.join(here, "../tests/fixtures/bin")}:${process.env.PATH}`,
  SHELL: "/bin/sh",
  GDK_BACKEND: "x11",
  NO_AT_BRIDGE: "1",
  DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, "no-bus")}`,
  GIT_AUTHOR_NAME: "Bench",
  GIT_AUTHOR_EMAIL: "bench@example.invalid",
  GIT_COMMITTER_NAME: "Bench",
  GIT_COMMITTER_EMAIL: "bench@example.invalid",
  GIT_CONFIG_NOSYSTEM: "1",
};
delete env.WAYLAND_DISPLAY;

function call(cmd, args) {
  const input = JSON.stringify({ id: 1, cmd, args }) + "\n";
  const output = execFileSync(invoke, ["--script"], { env, input, maxBuffer: 256 << 20 }).toString();
  const answer = output.split("\n").filter(Boolean).map((l) => JSON.parse(l)).find((a) => a.id === 1);
  if (!answer || !("ok" in answer)) throw new Error(`${cmd}: ${JSON.stringify(answer)}`.slice(0, 500));
  return answer.ok;
}

// 100,000 files: 199 folders of 500 files and one ("pasta-000") of 500 more
// files, beside a few files at the top.
function bigProject() {
  const per = FOLDER;
  for (let f = 0; f < FILES / per; ++f) {
    const dir = path.join(big, `pasta-${String(f).padStart(3, "0")}`);
    mkdirSync(dir);
    for (let i = 0; i < per; ++i) writeFileSync(path.join(dir, `arquivo-${i}.ts`), "");
  }
  writeFileSync(path.join(big, "README.md"), "# grande\n");
}

// A repository whose working tree has 1,000 changes: 500 tracked files
// modified and 500 new ones.
function changedRepo() {
  const git = (...args) => execFileSync("git", args, { cwd: repo, env, stdio: "ignore" });
  git("init", "-q", "-b", "main");
  for (let i = 0; i < CHANGED / 2; ++i) writeFileSync(path.join(repo, `m${i}.txt`), "a\n");
  git("add", ".");
  git("commit", "-q", "-m", "base");
  for (let i = 0; i < CHANGED / 2; ++i) writeFileSync(path.join(repo, `m${i}.txt`), "b\n");
  for (let i = 0; i < CHANGED / 2; ++i) writeFileSync(path.join(repo, `novo${i}.txt`), "c\n");
}

const PROBE = `
  const bench = window.__TARVO_BENCH__ ?? { render: true, measure() {} };
  bench.gaps = []; bench.last = performance.now();
  if (!bench.timer) bench.timer = setInterval(() => { const now = performance.now(); bench.gaps.push(Math.max(0, now - bench.last - 16)); bench.last = now; }, 16);
  window.__TARVO_BENCH__ = bench;
  return 1;`;
const takeGaps = "const g = window.__TARVO_BENCH__.gaps; window.__TARVO_BENCH__.gaps = []; return Math.max(0, ...g)";

// Runs `action` (page code) and answers the time until `done` (a page
// expression) holds at a paint.
const timed = (action, done) => `
  const finish = arguments[arguments.length - 1]; const t0 = performance.now();
  ${action};
  const wait = () => { if (${done}) requestAnimationFrame(() => setTimeout(() => finish(performance.now() - t0), 0)); else setTimeout(wait, 2); };
  wait();`;

// The tree's opening step by step, seen from the page: when the panel's
// placeholder, the panel itself and its rows enter the page (a mutation
// observer), and each frame from its animation callback to the task after
// its paint.
const TREE_PARTS = `
  const bench = window.__TARVO_BENCH__; const t0 = performance.now();
  const marks = {}; const frames = [];
  const probes = { placeholder: "[data-testid=view-loading]", panel: "[data-testid=files-panel]", rows: "[data-testid=tree-row]" };
  const observer = new MutationObserver(() => {
    for (const [name, selector] of Object.entries(probes)) if (!(name in marks) && document.querySelector(selector)) marks[name] = performance.now() - t0;
  });
  observer.observe(document.body, { childList: true, subtree: true });
  let running = true;
  const frame = () => { if (!running) return; const at = performance.now() - t0; setTimeout(() => frames.push([at, performance.now() - t0]), 0); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  bench.treeParts = () => {
    running = false; observer.disconnect();
    const c = bench.clickAt - t0; const f = (n) => (n - c).toFixed(0);
    return Object.entries(marks).map(([k, v]) => k + " " + f(v)).join(", ") + "; frames (callback-after paint) " + frames.filter(([a]) => a >= c).slice(0, 8).map(([a, b]) => f(a) + "-" + f(b)).join(" ");
  };
  return 1;`;

// The native command alone, through the bridge, nothing drawn.
const native = (cmd, args) => `
  const finish = arguments[arguments.length - 1]; const t0 = performance.now();
  window.__TARVO__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then((a) => finish({ ms: performance.now() - t0, size: JSON.stringify(a).length }), (e) => finish({ error: String(e) }));`;

const fmt = (n) => (Number.isFinite(n) ? n.toFixed(1).padStart(8) : "       -");
const pct = (page, base) => (base > 0 ? `${(((page - base) / base) * 100).toFixed(0)}%` : "-");

const ratio = (value, base) => `${(value / base).toFixed(2)}x`;

function renderNode() {
  try {
    return readdirSync("/dev/dri").some((name) => /^renderD[0-9]+$/.test(name));
  } catch {
    return false;
  }
}

// The floor for a terminal: the same command on a pseudo-terminal, its
// output read to the end and thrown away (python3's pty module).
function barePtyRead(command) {
  const script = [
    "import os, pty, sys, time",
    "t0 = time.monotonic()",
    "pid, fd = pty.fork()",
    "if pid == 0:",
    "    os.execv('/bin/sh', ['sh', '-c', sys.argv[1]])",
    "while True:",
    "    try:",
    "        if not os.read(fd, 65536): break",
    "    except OSError: break",
    "os.waitpid(pid, 0)",
    "print((time.monotonic() - t0) * 1000)",
  ].join("\n");
  return Number(execFileSync("python3", ["-c", script, command], { env }).toString().trim());
}

// The terminal: the same output drawn by xterm.js in the window and read
// from a bare pseudo-terminal, taking turns round by round (the order swapped
// every round), each in a terminal of its own; then once with the output
// dropped by the page (the native side and the bridge alone).
async function terminalPart(s, say) {
  const flood = `yes | head -c ${TERMINAL_MB}M; exit 0\r`;
  const command = `yes | head -c ${TERMINAL_MB}M`;
  const inWindow = async (draw) => {
    await s.execute(`window.__TARVO_BENCH__.dropTerminalOutput = ${!draw}; return 1`);
    const before = await s.execute("return document.querySelectorAll('[data-testid=terminal]').length");
    await s.execute("const b = document.querySelector('[data-testid=terminal-new]') ?? document.querySelector('[data-testid=open-terminal]'); if (b) b.click(); else window.dispatchEvent(new KeyboardEvent('keydown', { key: '`', ctrlKey: true })); return 1");
    const id = await s.until(`const all = document.querySelectorAll('[data-testid=terminal]'); const t = all[${before}]; return all.length > ${before} && t.querySelector('.xterm-helper-textarea') ? t.dataset.terminalId : null`);
    await s.execute(takeGaps);
    // The page notes when the end is seen; the driver asks now and then.
    // Drawn: xterm.js has written the exit line (whatever its renderer) and
    // a frame has painted it.
    await s.execute(`
      const bench = window.__TARVO_BENCH__;
      const t0 = performance.now(); const mark = (bench.terminalDone = { ms: null });
      let written = false;
      bench.terminalWritten = (id, text) => { if (id === ${JSON.stringify(id)} && text.includes('[o processo terminou com o código 0]')) written = true; };
      window.__TARVO__.invoke("terminal_write", { request: { id: ${JSON.stringify(id)}, data: ${JSON.stringify(flood)} } });
      const ended = () => document.querySelector('[data-testid=terminal-tab][data-terminal-id="${id}"]')?.dataset.exit === "0";
      const host = document.querySelector('[data-testid=terminal][data-terminal-id="${id}"]');
      // (A page drawing rows in the DOM shows the line there too.)
      const shown = () => [...host.querySelectorAll('.xterm-rows > div')].some((r) => r.textContent.includes('[o processo terminou com o código 0]'));
      const wait = () => {
        if (ended() && (written || shown() || !${draw})) requestAnimationFrame(() => setTimeout(() => { mark.ms = performance.now() - t0; }, 0));
        else setTimeout(wait, 5);
      };
      wait();
      return 1;`);
    const ms = await s.until("return window.__TARVO_BENCH__.terminalDone.ms", { timeoutMs: 1200000, what: "the terminal's end" });
    // The flood's longest task, taken before the close (whose repaint of
    // the panel is no part of the flood).
    const gap = await s.execute(takeGaps);
    // Closed, so that the next run's terminal is the only one drawing.
    await s.execute(`document.querySelector('[data-testid=terminal-tab][data-terminal-id="${id}"]')?.parentElement.querySelector('[data-testid=terminal-close]')?.click(); return 1`);
    return { ms, gap, load: loadavg()[0] };
  };
  const drawn = [];
  const bare = [];
  const xterm = [];
  // The bare xterm.js page draws the way the window does here (never
  // accelerated where there is no render node).
  const policy = renderNode() ? "default" : "never";
  for (let round = 0; round < TERMINAL_ROUNDS; ++round) {
    for (const side of round % 2 === 0 ? ["pty", "window", "xterm"] : ["xterm", "window", "pty"]) {
      if (side === "pty") bare.push({ ms: barePtyRead(command), load: loadavg()[0] });
      else if (side === "xterm") xterm.push({ ...(await bareTerminalRun(env, policy, command)), load: loadavg()[0] });
      else drawn.push(await inWindow(true));
    }
  }
  const dropped = await inWindow(false);
  const shellStart = Date.now();
  execFileSync("sh", ["-c", `${command} > /dev/null`]);
  const alone = Date.now() - shellStart;
  const pty = medianOf(bare.map((r) => r.ms));
  const window = medianOf(drawn.map((r) => r.ms));
  const longest = Math.max(...drawn.map((r) => r.gap));
  const page = medianOf(xterm.map((r) => r.ms));
  const pageLongest = Math.max(...xterm.map((r) => r.gap));
  const loads = (runs) => runs.map((r) => r.load.toFixed(1)).join("/");
  say(`  terminal printing ${TERMINAL_MB} MB (${command}; the shell alone: ${alone} ms), medians of ${TERMINAL_ROUNDS} runs a side   ms   longest task ms   load`);
  say(`    a bare pty read (baseline)                               ${fmt(pty)}                      ${loads(bare)}`);
  say(`    a bare xterm.js page fed the same bytes (baseline)       ${fmt(page)}   ${fmt(pageLongest)}   ${loads(xterm)}`);
  say(`    drawn by xterm.js in the window                          ${fmt(window)}   ${fmt(longest)}   ${loads(drawn)}`);
  say(`    output dropped by the page (native side and bridge)      ${fmt(dropped.ms)}   ${fmt(dropped.gap)}   ${dropped.load.toFixed(1)}`);
  say(`    drawn: ${ratio(window, page)} the bare xterm.js page (aim at most 1.1x: ${window <= 1.1 * page ? "met" : "NOT met"}), ${ratio(window, pty)} the pty read; longest task ${longest.toFixed(0)} ms (aim at most 100 ms: ${longest <= 100 ? "met" : "NOT met"})`);
}

const medianOf = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function median(run, times = 3) {
  const values = [];
  for (let i = 0; i < times; ++i) values.push(await run());
  values.sort((a, b) => a - b);
  return values[Math.floor(values.length / 2)];
}

async function main() {
  const t0 = Date.now();
  if (PARTS.includes("tree")) bigProject();
  changedRepo();
  const made = ((Date.now() - t0) / 1000).toFixed(1);
  const bigProjectRecord = call("create_project", { request: { name: "Grande", folderPath: big } });
  const repoProjectRecord = call("create_project", { request: { name: "Repo", folderPath: repo } });

  const xvfb = await startXvfb();
  env.DISPLAY = xvfb.display;
  const driver = await startDriver({ env });
  const s = await driver.session({ binary: exe, args: ["--automation"] });
  // Each figure is printed as soon as it is measured, so a later stall loses none.
  const say = (line) => console.log(line);
  console.log(`Project tools benchmark (${exe}; load average at the start ${loadavg().map((l) => l.toFixed(1)).join(" ")})`);
  try {
    await s.until("return document.documentElement.dataset.ready === '1'", { timeoutMs: 60000 });
    await s.command("POST", "/timeouts", { script: 600000 });
    await s.execute(PROBE);
    const settle = async () => {
      await s.until("return document.querySelector('[data-testid=status-chip]')?.dataset.status === 'ready'", { timeoutMs: 60000, what: "the agent ready" });
      await s.executeAsync("const done = arguments[arguments.length - 1]; let n = 0; const f = () => (++n < 30 ? requestAnimationFrame(f) : setTimeout(done, 200)); f();");
    };
    const openSession = (id) => s.execute(`document.querySelector('[data-session-id="${id}"] .session-open').click(); return 1`);

    // 1. The tree of 100,000 files, timed once the chat's agent is ready and
    // the page has settled (the agent's start would otherwise be timed too).
    if (PARTS.includes("tree")) {
      await openSession(bigProjectRecord.sessions[0].id);
      await s.until("return !!document.querySelector('[data-testid=chat]')");
      await settle();
      const rootNative = await median(async () => (await s.executeAsync(native("list_project_files", { root: big, relativePath: null }))).ms);
      await s.execute(takeGaps);
      await s.execute(TREE_PARTS);
      const openTree = await s.executeAsync(
        timed("window.__TARVO_BENCH__.clickAt = performance.now(); document.querySelector('[data-testid=open-files]').click()", "document.querySelectorAll('[data-testid=tree-row]').length > 20"),
      );
      const openTreeGap = await s.execute(takeGaps);
      const treeParts = await s.execute("return window.__TARVO_BENCH__.treeParts()");
      const folderNative = await median(async () => (await s.executeAsync(native("list_project_files", { root: big, relativePath: "pasta-000" }))).ms);
      const expand = await s.executeAsync(
        timed(
          "document.querySelector('[data-testid=tree-row][data-path=\"pasta-000\"] .tree-open').click()",
          "!!document.querySelector('[data-testid=tree-row][data-path=\"pasta-000/arquivo-0.ts\"]')",
        ),
      );
      const expandGap = await s.execute(takeGaps);
      const scrolled = await s.executeAsync(`
        const finish = arguments[arguments.length - 1]; const list = document.querySelector('[data-testid=file-tree]');
        let steps = 0; const step = () => { list.scrollTop += list.clientHeight; if (steps++ < 40) requestAnimationFrame(step); else finish(steps); }; step();`);
      const scrollGap = await s.execute(takeGaps);
      say(`  tree of ${FILES.toLocaleString("en")} files (made in ${made} s; page settled)   native ms   window ms   page adds ms (aim < 50)   longest task ms`);
      say(`    open the tree (top folder)        ${fmt(rootNative)}    ${fmt(openTree)}   ${fmt(openTree - rootNative)}   ${fmt(openTreeGap)}`);
      say(`      its steps (ms after the click): ${treeParts}`);
      say(`    expand a folder of ${FOLDER} entries     ${fmt(folderNative)}    ${fmt(expand)}   ${fmt(expand - folderNative)}   ${fmt(expandGap)}`);
      say(`    scroll it (${scrolled} pages)                                                  ${fmt(scrollGap)}`);
    }

    // 2. The git panel with 1,000 changes.
    await openSession(repoProjectRecord.sessions[0].id);
    await s.until("return !!document.querySelector('[data-testid=chat]')");
    if (PARTS.includes("git")) {
      const statusNative = await median(async () => (await s.executeAsync(native("git_action", { request: { projectPath: repo, action: "status" } }))).ms);
      await s.execute(takeGaps);
      const status = await s.executeAsync(
        timed("document.querySelector('[data-testid=panel-git]').click()", "document.querySelectorAll('[data-testid=git-file]').length > 10"),
      );
      const statusGap = await s.execute(takeGaps);
      const count = await s.execute("return document.querySelector('[data-testid=git-tab-changes]')?.textContent");
      say(`  git status of ${CHANGED.toLocaleString("en")} changes (${count})`);
      say(`    list them in the panel            ${fmt(statusNative)}    ${fmt(status)}   ${pct(status, statusNative).padStart(8)}   ${fmt(statusGap)}`);
    }

    // 3. A terminal printing 5 MB, beside a bare pty read of the same.
    if (PARTS.includes("terminal")) await terminalPart(s, say);
  } finally {
    await s.close();
    driver.stop();
    xvfb.stop();
    rmSync(root, { recursive: true, force: true });
  }
  console.log(`  load average at the end ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  console.log("  aim: the page adds under 50 ms to the tree's native time, a terminal within 1.1x of the bare xterm.js page, no main-thread task over 100 ms");
}

main().then(
  () => setTimeout(() => process.exit(0), 200),
  (error) => {
    console.error(String(error.stack ?? error).slice(0, 2000));
    process.exit(1);
  },
);
