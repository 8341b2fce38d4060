// @ts-check
// status.mjs on temporary git repositories: the ten keys and their defaults,
// the folder conflict, staleness after commits and after rewritten history,
// the live generation lock, and the summary for the agent.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

import { processStartTicks } from "./lib/common.mjs";
import { recentFacts } from "./recent.mjs";
import { estimateMinutes, statusText } from "./status.mjs";

const SCRIPT = fileURLToPath(new URL("./status.mjs", import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-status-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
Object.assign(process.env, {
  HOME: scratch, GIT_CONFIG_NOSYSTEM: "1", GIT_AUTHOR_NAME: "T", GIT_AUTHOR_EMAIL: "t@localhost", GIT_COMMITTER_NAME: "T",
  GIT_COMMITTER_EMAIL: "t@localhost",
});
let n = 0;
const sh = (/** @type {string} */ cwd, /** @type {string[]} */ args) => execFileSync("git", args, { cwd, encoding: "utf8" }).trim();
function write(/** @type {string} */ dir, /** @type {Record<string, string>} */ files) {
  for (const [p, body] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dir, p)), { recursive: true });
    writeFileSync(path.join(dir, p), body);
  }
}
function repo(/** @type {Record<string, string>} */ files) {
  const dir = path.join(scratch, "r" + n++);
  mkdirSync(dir);
  sh(dir, ["init", "-q", "-b", "main"]);
  write(dir, files);
  sh(dir, ["add", "-A"]);
  sh(dir, ["commit", "-qm", "one"]);
  return dir;
}
const status = (/** @type {string} */ dir) => {
  const r = spawnSync(process.execPath, [SCRIPT, dir, "--json"], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
};
const KEYS = ["mapReady", "updatedAt", "blueprint", "folderConflict", "language", "stale", "health", "codeFiles", "estimateMinutes", "generation"];

test("an empty folder: exactly the ten keys with their defaults, and 2 minutes for a first map", () => {
  const dir = path.join(scratch, "empty");
  mkdirSync(dir);
  const s = status(dir);
  assert.deepEqual(Object.keys(s), KEYS);
  assert.deepEqual(s, { mapReady: false, updatedAt: null, blueprint: false, folderConflict: false, language: null, stale: null, health: null, codeFiles: 0, estimateMinutes: 2, generation: null });
});

test("a graph.json that is a FIFO or a link to /dev/zero reads as no graph, at once and within bounded memory", () => {
  /** @type {[string, (file: string) => void][]} */
  const cases = [
    ["a FIFO", (file) => execFileSync("mkfifo", [file])],
    ["a link to /dev/zero", (file) => symlinkSync("/dev/zero", file)],
  ];
  for (const [name, make] of cases) {
    const dir = repo({ "a.js": "x\n" });
    mkdirSync(path.join(dir, ".tarvo", "orvix"), { recursive: true });
    make(path.join(dir, ".tarvo", "orvix", "graph.json"));
    // A wait is cut by the time limit, an unbounded read by the memory limit.
    const r = spawnSync("sh", ["-c", 'ulimit -v 1200000; exec "$@"', "sh", process.execPath, SCRIPT, dir, "--json"],
      { encoding: "utf8", timeout: 20_000 });
    assert.equal(r.status, 0, `${name}: ${r.signal ?? ""} ${r.stderr}`);
    const s = JSON.parse(r.stdout);
    assert.deepEqual([s.mapReady, s.language, s.stale, s.health, s.folderConflict], [false, null, null, null, false], name);
  }
});

test("estimate: an update by changed files, a first map by code files, never below 1", () => {
  assert.equal(estimateMinutes(null, 100), 5);
  assert.equal(estimateMinutes({ commits: 1, changedFiles: 0 }, 100), 1);
  assert.equal(estimateMinutes({ commits: 1, changedFiles: 50 }, 0), 4);
});

test("an unrelated file in the map folder is a conflict, with the code files counted", () => {
  const dir = repo({ "a.ts": "x", "b.py": "y", "README.md": "z", ".tarvo/orvix/notes.txt": "mine" });
  const s = status(dir);
  assert.deepEqual(Object.keys(s), KEYS);
  assert.equal(s.folderConflict, true);
  assert.equal(s.codeFiles, 2);
  assert.equal(s.mapReady, false);
});

/** A built map recorded at the repository's current head. */
function built(/** @type {string} */ dir, /** @type {any} */ extra = {}) {
  const head = sh(dir, ["rev-parse", "HEAD"]);
  write(dir, {
    ".tarvo/orvix/index.html": "<html></html>",
    ".tarvo/orvix/graph.json": JSON.stringify({ meta: { language: "en", repos: [{ path: ".", head }], generatedAt: "2026-01-02T03:04:05.000Z" }, files: [{}], nodes: [], health: extra.health }),
  });
}

test("a built map: staleness counts commits and distinct changed files, untracked included, .tarvo skipped", () => {
  const dir = repo({ "src/a.ts": "a", "src/b.ts": "b", ".gitignore": "ignored.ts\n" });
  built(dir, { health: { issues: [{ severity: "high" }, { severity: "low" }, { severity: "low" }] } });
  write(dir, { "src/a.ts": "a2" });
  sh(dir, ["commit", "-qam", "two"]);
  write(dir, { "src/b.ts": "b2", "src/new.ts": "n", "ignored.ts": "i" });
  const s = status(dir);
  assert.equal(s.mapReady, true);
  assert.equal(typeof s.updatedAt, "number");
  assert.equal(s.language, "en");
  assert.deepEqual(s.stale, { commits: 1, changedFiles: 3 });
  assert.deepEqual(s.health, { important: 1, worth: 0, minor: 2 });
  assert.equal(s.estimateMinutes, 1);
});

test("a built map's JSON status walks the project once: the count and the staleness share one listing", () => {
  const dir = repo({ "src/a.ts": "a", "b.py": "b" });
  built(dir);
  write(dir, { "src/new.ts": "n" });
  const bin = path.join(scratch, "logged-git");
  const log = path.join(scratch, "git.log");
  const real = execFileSync("sh", ["-c", "command -v git"], { encoding: "utf8" }).trim();
  write(bin, { git: `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\nexec '${real}' "$@"\n` });
  chmodSync(path.join(bin, "git"), 0o755);
  const r = spawnSync(process.execPath, [SCRIPT, dir, "--json"], {
    encoding: "utf8", env: { ...process.env, PATH: bin + path.delimiter + process.env.PATH },
  });
  assert.equal(r.status, 0, r.stderr);
  const s = JSON.parse(r.stdout);
  assert.deepEqual(s.stale, { commits: 0, changedFiles: 1 });
  assert.equal(s.codeFiles, 3);
  const runs = readFileSync(log, "utf8").trim().split("\n");
  const walks = runs.filter((args) => /--others|--untracked-files|(^|\s)status(\s|$)/.test(args));
  assert.equal(walks.length, 1, runs.join("\n"));
});

test("a recorded repository that leads out of the project (up, absolute, through a link) is skipped: git never runs there", async () => {
  const other = repo({ "a.ts": "a" });
  const head = sh(other, ["rev-parse", "HEAD"]);
  write(other, { "secret-plan.ts": "s" });
  sh(other, ["add", "-A"]);
  sh(other, ["commit", "-qm", "two"]);
  for (const recorded of [path.relative(path.join(scratch, "r" + n), other), other, "linked"]) {
    const dir = repo({ "b.ts": "b" });
    symlinkSync(other, path.join(dir, "linked"));
    write(dir, {
      ".tarvo/orvix/index.html": "<html></html>",
      ".tarvo/orvix/graph.json": JSON.stringify({ meta: { repos: [{ path: recorded, head }] }, files: [], nodes: [] }),
    });
    assert.deepEqual(status(dir).stale, { commits: 0, changedFiles: 0 }, recorded);
    assert.doesNotMatch(await statusText(dir), /secret-plan|commit\(s\) since/, recorded);
    assert.doesNotMatch(recentFacts(dir, { now: new Date() }).join("\n"), /secret-plan|commits since \S+ \(1\)/, recorded);
  }
});

test("rewritten history: every commit of HEAD and every tracked file count", () => {
  const dir = repo({ "a.ts": "a", "b.ts": "b", "c.md": "c" });
  const graphHead = "0".repeat(40);
  write(dir, { ".tarvo/orvix/graph.json": JSON.stringify({ meta: { repos: [{ path: ".", head: graphHead }] } }) });
  write(dir, { "a.ts": "a2" });
  sh(dir, ["commit", "-qam", "two"]);
  const s = status(dir);
  assert.deepEqual(s.stale, { commits: 2, changedFiles: 3 });
  assert.equal(s.language, "pt-BR");
  assert.equal(s.mapReady, false);
});

test("a live generation lock is reported; a dead holder's lock is not", () => {
  const dir = path.join(scratch, "locked");
  write(dir, { ".tarvo/orvix/.cache/generation.json": JSON.stringify({ pid: process.pid, startedAt: 5, mode: "update", phase: "describe" }) });
  assert.deepEqual(status(dir).generation, { running: true, startedAt: 5, mode: "update", phase: "describe" });
  write(dir, { ".tarvo/orvix/.cache/generation.json": JSON.stringify({ pid: 2147483600, startedAt: 5 }) });
  assert.equal(status(dir).generation, null);
  // A holder that recorded its start time: its pid now names another process (this one) when that time differs.
  const own = processStartTicks(process.pid);
  assert.ok(own !== null);
  for (const [startTicks, running] of [[own, true], [own + 1, false]]) {
    write(dir, { ".tarvo/orvix/.cache/generation.json": JSON.stringify({ pid: process.pid, startedAt: 5, startTicks }) });
    assert.equal(status(dir).generation?.running ?? false, running, String(startTicks));
  }
});

test("a blueprint is read from plan.json before any graph", () => {
  const dir = path.join(scratch, "bp");
  write(dir, { ".tarvo/orvix/plan.json": "{}" });
  const s = status(dir);
  assert.equal(s.blueprint, true);
  assert.equal(s.stale, null);
});

test("the summary names what exists", async () => {
  const none = path.join(scratch, "none");
  mkdirSync(none);
  assert.equal(await statusText(none), "none: no Orvix map here yet (fresh run).");
  const arch = path.join(scratch, "arch");
  write(arch, { ".tarvo/orvix/architecture.json": "{}" });
  assert.equal(await statusText(arch), "architecture.json exists but was never built: run build.mjs.");
  const dir = repo({ "a.ts": "a" });
  built(dir);
  const text = await statusText(dir);
  assert.match(text, /^map built 2026-01-02 03:04 UTC covering 1 files, 0 nodes\./);
  assert.match(text, /same commit as the map; 0 file\(s\) changed; 0 uncommitted/);
  assert.match(text, /A map exists: update it with refresh\.mjs/);
});
