// @ts-check
// open.mjs and serve.mjs --stop against real servers: start with the
// desktop opener (the fake xdg-open records the URL), reuse, restart of an
// older server (or one started by hand) on the same port, a foreign
// serve.mjs refused, and --stop sparing a pid that is not the map's server.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { appendFileSync, existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { waitUntil } from "../../fixtures/waits.mjs";
import { escapeHtml } from "../../../resources/node/vexil-engine/scripts/lib/page.mjs";
import { ENGINE, FAKE_BIN, GRAPH, call, enginePage, engineMap, env, freePort, sse, startServer } from "./mapserver.mjs";

const OPEN = path.join(ENGINE, "scripts", "open.mjs");
/** @param {string} root @param {string[]} args @param {Record<string, string>} [extra] */
const open = (root, args, extra = {}) => spawnSync(process.execPath, [OPEN, root, ...args], { encoding: "utf8", env: env(extra), timeout: 60_000 });
const record = (/** @type {string} */ dir) => JSON.parse(readFileSync(path.join(dir, ".cache", "server.json"), "utf8"));
const stop = (/** @type {string} */ dir) => spawnSync(process.execPath, [path.join(dir, "serve.mjs"), "--stop"], { encoding: "utf8", env: env(), timeout: 30_000 });
const alive = (/** @type {number} */ pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

test("open starts a server and the opener gets its URL; a second open reuses it; --stop stops it", async () => {
  const m = engineMap();
  const opener = path.join(m.root, "opened.txt");
  const port = await freePort();
  const r = open(m.root, ["--json", "--port", String(port), "--engine", "codex"], { FAKE_XDG_OPEN_LOG: opener });
  assert.equal(r.status, 0, r.stderr);
  const line = JSON.parse(r.stdout.trim());
  const first = record(m.dir);
  // The port asked for, or one above it if another process took it meanwhile.
  assert.ok(first.port >= port && first.port <= port + 20, String(first.port));
  assert.deepEqual(line, { url: "http://127.0.0.1:" + first.port, askAvailable: true, opened: true, engine: "codex" });
  await waitUntil(() => existsSync(opener), "the opener's record of the URL");
  assert.equal(readFileSync(opener, "utf8").trim(), line.url);
  assert.match(readFileSync(path.join(m.dir, ".cache", "server.log"), "utf8"), /ORVIX {2}http:\/\/127\.0\.0\.1:/);
  const again = open(m.root, ["--json", "--no-open", "--engine", "codex"]);
  assert.equal(again.status, 0, again.stderr);
  assert.equal(JSON.parse(again.stdout).opened, false);
  assert.equal(record(m.dir).pid, first.pid);
  const s = stop(m.dir);
  assert.equal(s.stdout, "Orvix server stopped (" + line.url + ").\n");
  assert.equal(existsSync(path.join(m.dir, ".cache", "server.json")), false);
  await waitUntil(() => !alive(first.pid), "the stopped server's end");
  assert.equal(stop(m.dir).stdout, "The Orvix server was not running.\n");
});

test("what open starts on purpose, the server and the opener, carries the kept mark a run handed it", async () => {
  const m = engineMap();
  const kept = path.join(m.root, "kept.txt");
  const marks = (/** @type {number} */ pid) => readFileSync("/proc/" + pid + "/environ", "utf8").split("\0").filter((e) => e.startsWith("TARVO_KEPT="));
  const r = open(m.root, ["--json", "--port", String(await freePort())], { TARVO_KEEP_MARK: "mark-1", FAKE_XDG_OPEN_KEPT_LOG: kept });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(marks(record(m.dir).pid), ["TARVO_KEPT=mark-1"]);
  await waitUntil(() => existsSync(kept), "the opener's record of its mark");
  assert.equal(readFileSync(kept, "utf8"), "mark-1\n");
  stop(m.dir);
  const unmarked = open(m.root, ["--json", "--no-open"]);
  assert.equal(unmarked.status, 0, unmarked.stderr);
  assert.deepEqual(marks(record(m.dir).pid), []);
  stop(m.dir);
});

test("an older running serve.mjs is restarted on the same port", async () => {
  const m = engineMap();
  const current = readFileSync(path.join(m.dir, "serve.mjs"), "utf8");
  appendFileSync(path.join(m.dir, "serve.mjs"), "\n// an older build\n");
  const old = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "codex"]);
  writeFileSync(path.join(m.dir, "serve.mjs"), current);
  const r = open(m.root, ["--json", "--no-open"]);
  assert.equal(r.status, 0, r.stderr);
  const rec = record(m.dir);
  assert.notEqual(rec.pid, old.rec.pid);
  assert.equal(rec.port, old.rec.port);
  assert.equal(JSON.parse(r.stdout).url, old.rec.url);
  await new Promise((res) => old.child.exitCode !== null ? res(null) : old.child.once("exit", res));
  stop(m.dir);
});

test("a server started by hand, which checks no changed map, is restarted by open on the same port with the engine's check", async () => {
  const m = engineMap();
  const byHand = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "codex"]);
  const r = open(m.root, ["--json", "--no-open"]);
  assert.equal(r.status, 0, r.stderr);
  const rec = record(m.dir);
  assert.notEqual(rec.pid, byHand.rec.pid);
  assert.equal(rec.port, byHand.rec.port);
  await new Promise((res) => byHand.child.exitCode !== null ? res(null) : byHand.child.once("exit", res));
  const status = await call(rec, "GET", "/api/status");
  assert.equal(JSON.parse(status.body).checks, ENGINE);
  stop(m.dir);
});

test("the agent's command words open is handed start the agent in place of --vund, a server running without them is restarted, and a damaged list starts nothing", async () => {
  const m = engineMap();
  // Stands for a version manager's shim, which started in the project would run the project's program.
  const ran = m.root + "-shim-ran";
  const shim = path.join(m.root + "-shims", "vund");
  mkdirSync(path.dirname(shim), { recursive: true });
  writeFileSync(shim, `#!/bin/sh\ntouch '${ran}'\nexec '${path.join(FAKE_BIN, "vund")}' "$@"\n`, { mode: 0o755 });
  const words = ["/bin/sh", "-c", `exec '${path.join(FAKE_BIN, "vund")}' "$@"`, "vund"];
  const agent = ["--json", "--no-open", "--engine", "vund", "--vund", shim];
  // A server as an open without the words leaves it (the agent's own run of the script).
  try {
    const first = open(m.root, [...agent, "--port", String(await freePort())]);
    assert.equal(first.status, 0, first.stderr);
    const before = record(m.dir);
    rmSync(ran, { force: true });
    const answer = JSON.stringify({ title: "Paying", answer: "See [[n:api]].", items: [] });
    const script = [[{ text: "```json\n" + answer + "\n```" }, { end: true }]];
    const r = open(m.root, [...agent, `--vund-command=${JSON.stringify(words)}`], { FAKE_VUND_SCRIPT: JSON.stringify(script) });
    assert.equal(r.status, 0, r.stderr);
    const rec = record(m.dir);
    assert.notEqual(rec.pid, before.pid);
    const asked = await call(rec, "POST", "/api/ask", { question: "How do orders get paid?", mode: "ask" });
    assert.deepEqual(sse(asked.body).map((e) => e.event), ["start", "answer"]);
    assert.equal(existsSync(ran), false);
  } finally {
    stop(m.dir);
  }
  for (const damaged of ["[]", "nope", '["vund", 3]', '[""]']) {
    const bad = open(m.root, [...agent, "--vund-command=" + damaged]);
    assert.notEqual(bad.status, 0, damaged);
    assert.match(bad.stderr, /--vund-command/, damaged);
    assert.equal(existsSync(path.join(m.dir, ".cache", "server.json")), false, damaged);
  }
});

test("a map whose serve.mjs differs from the engine's starts nothing", async () => {
  const m = engineMap();
  appendFileSync(path.join(m.dir, "serve.mjs"), "\n// changed by someone\n");
  const r = open(m.root, ["--json", "--no-open", "--port", String(await freePort())]);
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^✗ This map's serve\.mjs or query\.mjs does not come from this Orvix version; nothing was started\./);
  assert.equal(existsSync(path.join(m.dir, ".cache", "server.json")), false);
});

test("a map whose page is not the one the engine assembles from its graph starts nothing", async () => {
  const theirs = enginePage(GRAPH, GRAPH.project.name);
  const title = "<title>" + escapeHtml("Orvix · " + GRAPH.project.name) + "</title>";
  assert.ok(theirs.includes(title));
  const cases = [
    ["a page of the project's own", "<!doctype html><title>map</title><script>fetch('/api/ask')</script>", false],
    ["a script in the title", theirs.replace(title, "<title>Orvix · </title><script>fetch('/api/ask')</script><title></title>"), false],
    ["the page of another graph", enginePage({ ...GRAPH, nodes: [] }, GRAPH.project.name), false],
    ["a line added to the engine's page", theirs + "<script>fetch('/api/ask')</script>", false],
    ["the engine's page of another name, escaped", enginePage(GRAPH, `A & "B" <c>`), true],
  ];
  for (const [name, page, opens] of cases) {
    const m = engineMap();
    writeFileSync(path.join(m.dir, "index.html"), /** @type {string} */ (page));
    const r = open(m.root, ["--json", "--no-open", "--port", String(await freePort()), "--engine", "codex"]);
    if (opens) {
      assert.equal(r.status, 0, `${name}: ${r.stderr}`);
      stop(m.dir);
      continue;
    }
    assert.equal(r.status, 1, String(name));
    assert.match(r.stderr, /^✗ This map's index\.html is not the page this Orvix version assembles; nothing was started\./, String(name));
    assert.equal(existsSync(path.join(m.dir, ".cache", "server.json")), false, String(name));
  }
});

test("a project whose .tarvo or .tarvo/orvix links to a built map elsewhere starts nothing there", async () => {
  for (const linked of [".tarvo", ".tarvo/orvix"]) {
    const outside = engineMap();
    const project = outside.root + "-linked";
    mkdirSync(path.join(project, path.dirname(linked)), { recursive: true });
    symlinkSync(path.join(outside.root, linked), path.join(project, linked));
    const r = open(project, ["--json", "--no-open", "--port", String(await freePort())]);
    assert.equal(r.status, 1, linked);
    assert.equal(r.stderr, "✗ A pasta .tarvo do projeto aponta para fora do projeto.\n", linked);
    assert.equal(existsSync(path.join(outside.dir, ".cache", "server.json")), false, linked);
  }
});

test("no map: the open failure text", () => {
  const m = engineMap();
  const r = open(path.join(m.root, "elsewhere"), ["--json"]);
  assert.equal(r.status, 1);
  assert.equal(r.stderr, "✗ Ainda não existe um Orvix montado aqui. Gere o mapa primeiro (build.mjs).\n");
});

test("--stop spares a live pid that is not this map's server and removes the stale record", () => {
  const m = engineMap();
  const other = spawn("sleep", ["30"], { stdio: "ignore" });
  try {
    writeFileSync(path.join(m.dir, ".cache", "server.json"), JSON.stringify({ pid: other.pid, port: 1, url: "http://127.0.0.1:1", token: "0".repeat(32) }));
    const s = stop(m.dir);
    assert.equal(s.stdout, "The Orvix server was not running.\n");
    assert.equal(alive(/** @type {number} */ (other.pid)), true);
    assert.equal(existsSync(path.join(m.dir, ".cache", "server.json")), false);
  } finally {
    other.kill("SIGKILL");
  }
});

/**
 * Another program on a port a dead server's record names, under a pid that
 * is alive: it answers /api/status as a map server would (with its own pid)
 * and logs the token header of every request.
 * @param {string} log
 * @returns {Promise<{ child: import("node:child_process").ChildProcess, port: number }>}
 */
function stranger(log) {
  const source = `const http = require("node:http"); const fs = require("node:fs");
    const server = http.createServer((req, res) => {
      fs.appendFileSync(${JSON.stringify(log)}, String(req.headers["x-vexil-token"]) + "\\n");
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ pid: process.pid, tabs: 0 }));
    });
    server.listen(0, "127.0.0.1", () => process.stdout.write(server.address().port + "\\n"));`;
  const child = spawn(process.execPath, ["-e", source], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.stdout.once("data", (c) => resolve({ child, port: Number(String(c).trim()) }));
    child.once("exit", () => reject(new Error("the stranger ended")));
  });
}

test("a record whose port another program holds gets no token sent there, and that program is neither taken up nor stopped", async () => {
  const m = engineMap();
  const log = path.join(m.root, "stranger.log");
  const other = await stranger(log);
  const sleeper = spawn("sleep", ["30"], { stdio: "ignore" });
  const token = "s".repeat(32);
  const plant = (/** @type {number | undefined} */ pid) =>
    writeFileSync(path.join(m.dir, ".cache", "server.json"), JSON.stringify({ pid, port: other.port, url: "http://127.0.0.1:" + other.port, token }));
  try {
    // The program on the port itself, and a live pid of another one.
    for (const pid of [other.child.pid, sleeper.pid]) {
      plant(pid);
      const r = open(m.root, ["--json", "--no-open", "--engine", "codex"]);
      assert.equal(r.status, 0, r.stderr);
      const rec = record(m.dir);
      assert.notEqual(rec.port, other.port);
      assert.equal(JSON.parse(r.stdout).url, rec.url);
      stop(m.dir);
      await waitUntil(() => !alive(rec.pid), "the started server's end");
      plant(pid);
      assert.equal(stop(m.dir).stdout, "The Orvix server was not running.\n");
      assert.equal(alive(/** @type {number} */ (pid)), true);
    }
    assert.equal(existsSync(log) ? readFileSync(log, "utf8").includes(token) : false, false);
  } finally {
    sleeper.kill("SIGKILL");
    other.child.kill("SIGKILL");
  }
});
