// @ts-check
// generate.mjs with the fake Vund agent (tests/fixtures/bin/vund) playing
// scripts of events: the lock, phases inferred from tool calls, the percent
// rules, the end texts and cancellation of the agent's whole tree.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

import { nativeErrorPrefixes } from "../../../../tests/carried/wireShape.mjs";
import { ended, waitUntil } from "../../../../tests/fixtures/waits.mjs";
import { Generation, inferPhase, logText, percentFor, snapshot } from "./generate.mjs";

const SCRIPT = fileURLToPath(new URL("./generate.mjs", import.meta.url));
const VUND = fileURLToPath(new URL("../../../../tests/fixtures/bin/vund", import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-generate-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
let n = 0;
function project() {
  const root = path.join(scratch, "p" + n++);
  mkdirSync(root, { recursive: true });
  return root;
}

/**
 * Runs generate.mjs with a script for the fake agent; resolves with the parsed lines and the exit code.
 * @param {string} root @param {any[]} steps @param {{ args?: string[], prompt?: string, onLine?: (l: any, child: import("node:child_process").ChildProcess) => void }} [o]
 */
function generate(root, steps, o = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [SCRIPT, root, "--vund", VUND, "--language", "en", ...(o.args ?? [])], {
      env: { ...process.env, FAKE_VUND_SCRIPT: JSON.stringify([steps]), HOME: scratch }, stdio: ["pipe", "pipe", "pipe"],
    });
    child.stdin.end(o.prompt ?? "Draw the map.");
    /** @type {any[]} */
    const lines = [];
    let buf = "";
    child.stdout.setEncoding("utf8").on("data", (c) => {
      buf += c;
      let nl;
      while ((nl = buf.indexOf("\n")) >= 0) {
        const l = JSON.parse(buf.slice(0, nl));
        buf = buf.slice(nl + 1);
        lines.push(l);
        o.onLine?.(l, child);
      }
    });
    child.on("close", (code) => resolve({ lines, code, done: lines.at(-1), progress: lines.filter((l) => l.type === "progress") }));
  });
}
const writeIndex = (/** @type {string} */ root) => ({ run: ["sh", "-c", "mkdir -p .tarvo/orvix && echo '<html>' > .tarvo/orvix/index.html"] });

test("phase inference tests later steps first", () => {
  const cases = [
    ["bash", { command: "node /e/scripts/scan.mjs . && node /e/scripts/build.mjs ." }, "build"],
    ["bash", { command: "node scripts/recent.mjs . ; node scripts/build.mjs" }, "recent"],
    ["bash", { command: "node scripts/plan.mjs ." }, "structure"],
    ["bash", { command: "node scripts/status.mjs ." }, "scan"],
    ["bash", { command: "ls" }, null],
    ["write", { path: ".tarvo/orvix/descriptions/api.json" }, "describe"],
    ["read", { path: ".tarvo/orvix/.cache/worksheets/api.md" }, "describe"],
    ["Edit", { path: ".tarvo/orvix/architecture.json" }, "structure"],
    ["read", { path: ".tarvo/orvix/architecture.json" }, null],
    ["write", { path: ".tarvo/orvix/recent-work.json" }, "recent"],
  ];
  for (const [tool, args, phase] of cases) assert.equal(inferPhase(String(tool), args), phase, JSON.stringify(args));
});

test("log lines: the detail, the root as '.', script paths shortened, cut at 140", () => {
  assert.equal(logText("bash", { command: "node /x/y/scripts/scan.mjs /r/p\nsecond" }, undefined, "/r/p"), "bash: $ node scan.mjs .");
  assert.equal(logText("read", { path: "/r/p/src/a.ts" }, undefined, "/r/p"), "read: src/a.ts");
  assert.equal(logText("mcp", { input: "call [tool#1]" }), "mcp: tool");
  assert.equal(logText("think", {}, "planning"), "think: planning");
  const long = logText("bash", { command: "x".repeat(300) });
  assert.equal(long.length, 140);
  assert.ok(long.endsWith("…"));
  assert.equal(logText("bash", { command: "a=/x/scripts/build.mjs;b /q/scripts/plan.mjs zz" }), "bash: $ build.mjs;b plan.mjs zz");
  // A first line of any length is cut before it is searched (the search
  // over a long word used to take seconds).
  for (const word of ["x".repeat(100000), "/scripts/".repeat(20000), "/".repeat(100000)]) {
    const cut = logText("bash", { command: `node /r/p/${word} /q/scripts/scan.mjs` }, undefined, "/r/p");
    assert.equal(cut, ("bash: $ node " + word).slice(0, 139) + "…");
  }
});

test("percent rules: never lower, never above 100", () => {
  let s = { phase: "start", mode: "map", described: 0, total: 0, sawDescribe: false, percent: 0 };
  const seq = [["scan", 0, 0, 10], ["structure", 0, 0, 25], ["build", 0, 0, 25], ["describe", 10, 100, 31], ["build", 50, 100, 55], ["describe", 40, 100, 55], ["build", 100, 100, 90], ["recent", 100, 100, 95], ["scan", 100, 100, 95], ["done", 100, 100, 100]];
  for (const [phase, d, t, want] of seq) {
    s = { ...s, phase: String(phase), described: Number(d), total: Number(t), sawDescribe: s.sawDescribe || phase === "describe" };
    s.percent = percentFor(s);
    assert.equal(s.percent, want, String(phase));
  }
});

test("a second generate while the first runs: already running, the lock untouched", async () => {
  const root = project();
  const lock = path.join(root, ".tarvo", "orvix", ".cache", "generation.json");
  mkdirSync(path.dirname(lock), { recursive: true });
  const rec = JSON.stringify({ pid: process.pid, startedAt: 1, mode: "map", phase: "scan" });
  writeFileSync(lock, rec);
  const r = /** @type {any} */ (await generate(root, []));
  assert.deepEqual(r.done, { type: "done", ok: false, error: "already running", cancelled: false });
  assert.equal(r.code, 1);
  assert.equal(readFileSync(lock, "utf8"), rec);
});

test("a stale lock is taken over; chained scan and build give phase build; a rebuilt map ends ok", async () => {
  const root = project();
  const lock = path.join(root, ".tarvo", "orvix", ".cache", "generation.json");
  mkdirSync(path.dirname(lock), { recursive: true });
  writeFileSync(lock, JSON.stringify({ pid: 2147483600, startedAt: 1 }));
  const steps = [{ tool: "bash", args: { command: "node /e/scripts/scan.mjs . && node /e/scripts/build.mjs ." } }, writeIndex(root), { text: "Map drawn." }, { end: true }];
  const r = /** @type {any} */ (await generate(root, steps));
  assert.deepEqual(r.progress.map((/** @type {any} */ p) => [p.phase, p.percent]), [["start", 0], ["build", 25], ["done", 100]]);
  assert.equal(r.progress[1].label, "Building the map");
  assert.deepEqual(r.done, { type: "done", ok: true, mapReady: true, touchedOutside: [], summary: "Map drawn." });
  assert.equal(r.code, 0);
  assert.equal(existsSync(lock), false);
  assert.ok(r.lines.some((/** @type {any} */ l) => l.type === "log" && l.text === "bash: $ node scan.mjs . && node build.mjs ."));
});

test("a holder killed with SIGKILL whose pid another process now has: its lock is taken over", async () => {
  const root = project();
  const lock = path.join(root, ".tarvo", "orvix", ".cache", "generation.json");
  // The agent waits for the gate, so the holder is surely still running when it is killed.
  const gate = path.join(scratch, "gate-" + path.basename(root));
  const waits = { run: ["sh", "-c", `i=0; until [ -e '${gate}' ] || [ $i -ge 1200 ]; do sleep 0.05; i=$((i + 1)); done`] };
  const killed = /** @type {any} */ (await generate(root, [waits, { end: true }], { onLine: (l, child) => { if (l.phase === "start") child.kill("SIGKILL"); } }));
  writeFileSync(gate, "");
  assert.equal(killed.code, null);
  const left = JSON.parse(readFileSync(lock, "utf8"));
  // The pid comes back on a process that is not the holder: this test's own.
  writeFileSync(lock, JSON.stringify({ ...left, pid: process.pid }));
  const r = /** @type {any} */ (await generate(root, [writeIndex(root), { text: "Map drawn." }, { end: true }]));
  assert.deepEqual(r.done, { type: "done", ok: true, mapReady: true, touchedOutside: [], summary: "Map drawn." });
  assert.equal(existsSync(lock), false);
});

test("an update that never builds: the not-rebuilt text with mapReady true", async () => {
  const root = project();
  const index = path.join(root, ".tarvo", "orvix", "index.html");
  mkdirSync(path.dirname(index), { recursive: true });
  writeFileSync(index, "<html>old</html>");
  writeFileSync(path.join(root, ".tarvo", "orvix", "graph.json"), "{}");
  utimesSync(index, new Date(2020, 1, 1), new Date(2020, 1, 1));
  const r = /** @type {any} */ (await generate(root, [{ text: "Nothing to do." }, { end: true }], { args: ["--mode", "update"] }));
  assert.deepEqual(r.done, { type: "done", ok: false, error: "The agent finished but the map was not rebuilt (build.mjs did not complete).", cancelled: false, mapReady: true, touchedOutside: [], summary: "Nothing to do." });
  assert.ok(nativeErrorPrefixes("vexil_map_not_built").some((p) => r.done.error.startsWith(p)));
});

test("the agent's command words, when given, start the agent in place of --vund, each word as it is", async () => {
  const root = project();
  const words = ["/bin/sh", "-c", `exec '${VUND}' "$@"`, "vund"];
  const args = ["--vund", path.join(scratch, "nope"), `--vund-command=${JSON.stringify(words)}`];
  const r = /** @type {any} */ (await generate(root, [writeIndex(root), { text: "Map drawn." }, { end: true }], { args }));
  assert.equal(r.done.ok, true, JSON.stringify(r.done));
});

test("a committed .tarvo or .tarvo/orvix link: refused before the agent runs, nothing written where it leads", async () => {
  for (const linked of [".tarvo", ".tarvo/orvix"]) {
    const root = project();
    const outside = project();
    mkdirSync(path.join(root, path.dirname(linked)), { recursive: true });
    symlinkSync(outside, path.join(root, linked));
    const ran = path.join(root, "agent-ran");
    const r = /** @type {any} */ (await generate(root, [{ run: ["touch", ran] }, { end: true }]));
    assert.deepEqual(r.done, { type: "done", ok: false, error: "A pasta .tarvo do projeto aponta para fora do projeto.", cancelled: false }, linked);
    assert.equal(existsSync(ran), false, linked);
    assert.deepEqual(readdirSync(outside), [], linked);
  }
});

test("end texts: a failing agent's stderr, an error stop, no final text, an empty prompt, a missing agent", async () => {
  const cases = [
    [[{ stderr: "a" }, { stderr: "b" }, { stderr: "c" }, { stderr: "d" }, { exit: 3 }], "b c d"],
    [[{ exit: 4 }], "Vund exited with code 4."],
    [[{ stop: "aborted" }, { end: true }], "The agent was interrupted."],
    [[{ end: true }], "The agent stopped before finishing (time limit?)."],
  ];
  for (const [steps, error] of cases) assert.equal(/** @type {any} */ (await generate(project(), /** @type {any[]} */ (steps))).done.error, error);
  assert.equal(/** @type {any} */ (await generate(project(), [], { prompt: "  \n" })).done.error, "Empty prompt on stdin.");
  const missing = /** @type {any} */ (await generate(project(), [], { args: ["--vund", path.join(scratch, "nope")] }));
  assert.equal(missing.done.error, "Vund not found: " + path.join(scratch, "nope"));
  // The ends the panel names a cause for begin as the native list declares (the page reads them from there).
  const named = [["vexil_agent_stopped", cases[3][1]], ["vexil_vund_not_found", missing.done.error]];
  for (const [code, error] of named) assert.ok(nativeErrorPrefixes(code).some((p) => error.startsWith(p)), `${code}: ${error}`);
});

test("describe counts come only from this run's worksheets and the percent never falls", async () => {
  const root = project();
  const m = ".tarvo/orvix";
  const entries = (/** @type {number} */ k) => JSON.stringify({ files: Object.fromEntries(Array.from({ length: 4 }, (_, i) => ["f" + i, { description: i < k ? "Does a thing." : "" }])) });
  const sh = (/** @type {string} */ cmd) => ({ run: ["sh", "-c", cmd] });
  // The agent goes on past one described file only once the count of it has
  // been reported (the counts are polled), however late a busy machine polls.
  const seen = path.join(scratch, "seen-" + path.basename(root));
  const steps = [
    sh(`mkdir -p ${m}/.cache/worksheets ${m}/descriptions && echo x > ${m}/.cache/worksheets/api.md && echo '${entries(1)}' > ${m}/descriptions/api.json`),
    sh(`i=0; until [ -e '${seen}' ] || [ $i -ge 1200 ]; do sleep 0.05; i=$((i + 1)); done`),
    { tool: "bash", args: { command: "node scripts/build.mjs ." } },
    sh(`echo '${entries(3)}' > ${m}/descriptions/api.json`),
    { sleep: 2.5 },
    { tool: "bash", args: { command: "node scripts/build.mjs ." } },
    writeIndex(root), { text: "Done." }, { end: true },
  ];
  const onLine = (/** @type {any} */ l) => { if (l.label === "Describing files (1/4)") writeFileSync(seen, ""); };
  const r = /** @type {any} */ (await generate(root, steps, { onLine }));
  const percents = r.progress.map((/** @type {any} */ p) => p.percent);
  assert.deepEqual([...percents].sort((a, b) => a - b), percents);
  assert.ok(r.progress.some((/** @type {any} */ p) => p.phase === "describe" && p.label === "Describing files (1/4)"));
  assert.equal(r.done.ok, true);
});

test("SIGTERM: the agent's group and tree are taken down, a grandchild ignoring SIGTERM dies after 3 s, the lock goes", async () => {
  const root = project();
  const pidFile = path.join(root, "grandchild.pid");
  const steps = [{ grandchild: pidFile }, { ignore_term: true }, { tool: "bash", args: { command: "node scripts/scan.mjs" } }, { sleep: 30 }];
  const startedAt = Date.now();
  const r = /** @type {any} */ (await generate(root, steps, { onLine: (l, child) => { if (l.phase === "scan") child.kill("SIGTERM"); } }));
  assert.deepEqual(r.done, { type: "done", ok: false, error: "Generation cancelled", cancelled: true, mapReady: false, touchedOutside: [] });
  assert.equal(r.code, 1);
  assert.ok(Date.now() - startedAt >= 3000);
  const gc = Number(readFileSync(pidFile, "utf8"));
  // Gone, or a zombie left for whoever adopted it to reap.
  await waitUntil(() => ended(gc), "the grandchild to end");
  assert.equal(existsSync(path.join(root, ".tarvo", "orvix", ".cache", "generation.json")), false);
});

test("a cancel sends nothing to the agent's pid once the agent has been reaped: the pid may be another's by then", async () => {
  const g = new Generation(project(), {});
  const agent = spawn(process.execPath, ["-e", "setInterval(() => {}, 1000)"], { stdio: "ignore" });
  await new Promise((resolve) => agent.once("spawn", resolve));
  g.child = agent;
  g.agentRunning = true;
  /** @type {[number, string | number | undefined][]} */
  const afterReap = [];
  const kill = process.kill;
  process.kill = (pid, sig) => {
    if (agent.exitCode !== null || agent.signalCode !== null) afterReap.push([pid, sig]);
    return kill.call(process, pid, sig);
  };
  try {
    const done = new Promise((resolve) => {
      g.finish = resolve;
    });
    agent.on("close", () => g.onCancelledExit?.());
    g.cancel();
    assert.equal(/** @type {any} */ (await done).cancelled, true);
  } finally {
    process.kill = kill;
  }
  assert.deepEqual(afterReap.filter(([pid]) => pid === agent.pid), []);
});

test("an agent that ended is taken as ended though a process it took out of its group still holds its output", async () => {
  const root = project();
  const away = path.join(scratch, "away-" + path.basename(root) + ".pid");
  // In a session of its own: no end of the agent's group reaches it.
  const leave = { run: ["sh", "-c", `setsid sleep 600 </dev/null & echo $! > '${away}'`] };
  const late = new Promise((_, reject) => setTimeout(() => reject(new Error("no end of the generation")), 30_000).unref());
  try {
    const r = /** @type {any} */ (await Promise.race([generate(root, [writeIndex(root), leave, { text: "Map drawn." }, { end: true }]), late]));
    assert.deepEqual(r.done, { type: "done", ok: true, mapReady: true, touchedOutside: [], summary: "Map drawn." });
  } finally {
    const pid = Number(readFileSync(away, "utf8"));
    if (pid > 0 && !ended(pid)) process.kill(pid, "SIGKILL");
  }
});

// git prints the top level's path as it is: the changes of a codebase inside
// a repository whose folder name ends in white space are read from that
// repository, not from the one named without that end.
test("the changes of a codebase in a repository whose folder name ends in white space are seen", async () => {
  const top = project() + " ";
  const twin = top.trimEnd();
  for (const repo of [top, twin]) {
    mkdirSync(path.join(repo, "sub"), { recursive: true });
    execFileSync("git", ["init", "-q"], { cwd: repo });
  }
  writeFileSync(path.join(top, "sub", "mine.txt"), "x");
  writeFileSync(path.join(twin, "sub", "theirs.txt"), "x");
  assert.deepEqual([...(await snapshot(path.join(top, "sub"))).keys()], ["mine.txt"]);
});

test("an agent line past the longest ends the agent with what it started, and the run fails with its text", async () => {
  const root = project();
  const pids = path.join(scratch, "long-line-" + path.basename(root) + ".pids");
  const agent = path.join(scratch, "long-line-agent-" + path.basename(root));
  // 35 MB without a line feed, then the fake agent's own lines (an answer that would pass).
  writeFileSync(agent, `#!/bin/sh\nsleep 600 </dev/null >/dev/null 2>&1 &\necho $! >> '${pids}'\necho $$ >> '${pids}'\nhead -c 35000000 /dev/zero | tr '\\0' x\nexec '${VUND}' "$@"\n`, { mode: 0o755 });
  const r = /** @type {any} */ (await generate(root, [writeIndex(root), { text: "Map drawn." }, { end: true }], { args: ["--vund", agent] }));
  assert.equal(r.done.ok, false);
  assert.equal(r.done.error, "The agent was stopped: a line of its output passed 32 MiB.");
  for (const pid of readFileSync(pids, "utf8").trim().split("\n").map(Number)) {
    try {
      await waitUntil(() => ended(pid), "the end of the agent and what it started", 5_000);
    } finally {
      if (!ended(pid)) process.kill(pid, "SIGKILL");
    }
  }
});

test("an agent line is capped in bytes: 36 MB of three-byte characters ends the agent", async () => {
  const root = project();
  const agent = path.join(scratch, "euro-line-agent-" + path.basename(root));
  // 12 Mi characters, 36 MB, without a line feed, then the fake agent's own lines (an answer that would pass).
  writeFileSync(agent, `#!/bin/sh\nyes '${"€".repeat(50)}' | head -n 240000 | tr -d '\\n'\nexec '${VUND}' "$@"\n`, { mode: 0o755 });
  const r = /** @type {any} */ (await generate(root, [writeIndex(root), { text: "Map drawn." }, { end: true }], { args: ["--vund", agent] }));
  assert.equal(r.done.error, "The agent was stopped: a line of its output passed 32 MiB.");
});

test("two takers that both judge a dead holder's lock: one gets in, the other finds it running", async () => {
  const root = project();
  const lock = path.join(root, ".tarvo", "orvix", ".cache", "generation.json");
  mkdirSync(path.dirname(lock), { recursive: true });
  writeFileSync(lock, JSON.stringify({ pid: 2147483600, startedAt: 1 }));
  const first = new Generation(root, {});
  const second = new Generation(root, {});
  /** @type {unknown} */
  let secondGot;
  // The second taker comes in while the first has judged the record dead and not yet removed it.
  const firstGot = await first.takeLock({ beforeRemove: () => { secondGot = second.takeLock(); } });
  const got = [firstGot, await secondGot];
  assert.deepEqual(got, [true, "already running"]);
  assert.equal(JSON.parse(readFileSync(lock, "utf8")).pid, process.pid);
});
