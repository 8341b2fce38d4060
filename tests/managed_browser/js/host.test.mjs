// @ts-check
// The browser host's HTTP rules over a stand-in browser, its runtime file,
// its argument check and its end when the parent is gone; all on the system's
// node, without a real browser.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, readFileSync, statSync } from "node:fs";
import { createRequire, syncBuiltinESMExports } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

import { MAX_BODY_CHARS, parseHostArgs, startHost, USAGE, writeRuntime } from "../../../resources/node/browser/browserHost.mjs";
import { waitUntil } from "../../fixtures/waits.mjs";

/** @type {string[]} */
const scratchDirs = [];
/** A temporary folder removed after the suite. */
function scratch() {
  const dir = mkdtempSync(path.join(tmpdir(), "browser-host-"));
  scratchDirs.push(dir);
  return dir;
}
after(() => {
  for (const dir of scratchDirs) rmSync(dir, { recursive: true, force: true });
});

const here = path.dirname(fileURLToPath(import.meta.url));
const hostScript = path.join(here, "../../../resources/node/browser/browserHost.mjs");

function stubBrowser() {
  /** @type {unknown[][]} */
  const calls = [];
  return {
    calls,
    closed: 0,
    /** @param {unknown} action @param {unknown} args */
    async action(action, args) {
      calls.push([action, args]);
      if (action === "fail") throw new Error("Seletor inválido.");
      return { running: true, echo: args };
    },
    async close() {
      this.closed += 1;
    },
  };
}

async function host() {
  const dir = scratch();
  const browser = stubBrowser();
  /** @type {number[]} */
  const exits = [];
  const started = await startHost({
    runtime: path.join(dir, "runtime.json"),
    parent: process.pid,
    browser,
    exit: (code) => exits.push(code),
  });
  return { dir, browser, exits, ...started };
}

/**
 * @param {string} url
 * @param {{ method?: string, headers?: Record<string, string>, body?: string }} options
 */
async function send(url, options) {
  const response = await fetch(url, { method: options.method ?? "POST", headers: options.headers, body: options.body });
  return { status: response.status, headers: response.headers, text: await response.text() };
}

test("authentication, route, body and action answers", async () => {
  const h = await host();
  const auth = { authorization: `Bearer ${h.token}` };
  const wrongChar = h.token.slice(0, -1) + (h.token.endsWith("0") ? "1" : "0");
  const root = h.url.replace(/\/action$/, "");
  const cases = [
    { what: "no token", url: h.url, headers: {}, status: 403 },
    { what: "origin", url: h.url, headers: { ...auth, origin: "http://example.com" }, status: 403 },
    { what: "one wrong character", url: h.url, headers: { authorization: `Bearer ${wrongChar}` }, status: 403 },
    { what: "longer token", url: h.url, headers: { authorization: `Bearer ${h.token}0` }, status: 403 },
    { what: "bare token", url: h.url, headers: { authorization: h.token }, status: 200, body: "{}" },
    { what: "GET", url: h.url, method: "GET", headers: auth, status: 404 },
    { what: "other path", url: `${root}/other`, headers: auth, status: 404 },
    { what: "query", url: `${h.url}?x=1`, headers: auth, status: 404 },
  ];
  for (const c of cases) {
    const answer = await send(c.url, { method: c.method, headers: c.headers, body: c.method === "GET" ? undefined : (c.body ?? "{}") });
    assert.equal(answer.status, c.status, c.what);
    if (c.status !== 200) assert.equal(answer.text, "", c.what);
  }
  assert.equal(h.browser.calls.length, 1);

  const ok = await send(h.url, { headers: auth, body: JSON.stringify({ action: "snapshot" }) });
  assert.equal(ok.status, 200);
  assert.equal(ok.headers.get("content-type"), "application/json");
  assert.equal(ok.headers.get("cache-control"), "no-store");
  assert.deepEqual(JSON.parse(ok.text), { running: true, echo: {} });

  const failures = [
    { body: JSON.stringify({ action: "fail" }), error: "Seletor inválido." },
    { body: "{not json", error: null },
    { body: JSON.stringify({ action: "x", args: { t: "é".repeat(MAX_BODY_CHARS) } }), error: "Pedido muito grande." },
  ];
  for (const f of failures) {
    const answer = await send(h.url, { headers: auth, body: f.body });
    assert.equal(answer.status, 400);
    assert.equal(answer.headers.get("content-type"), "application/json");
    const error = JSON.parse(answer.text);
    assert.deepEqual(Object.keys(error), ["error"]);
    if (f.error) assert.equal(error.error, f.error);
  }
  await h.close();
});

test("a body of exactly the limit passes and one character more is refused", async () => {
  const h = await host();
  const auth = { authorization: `Bearer ${h.token}` };
  const frame = JSON.stringify({ action: "snapshot", args: { t: "" } });
  const exact = JSON.stringify({ action: "snapshot", args: { t: "x".repeat(MAX_BODY_CHARS - frame.length) } });
  assert.equal(exact.length, MAX_BODY_CHARS);
  assert.equal((await send(h.url, { headers: auth, body: exact })).status, 200);
  const over = await send(h.url, { headers: auth, body: `${exact} ` });
  assert.equal(over.status, 400);
  assert.equal(JSON.parse(over.text).error, "Pedido muito grande.");
  await h.close();
});

test("the runtime file: mode 0600, keys pid, url, token; removed on close", async () => {
  const h = await host();
  const file = path.join(h.dir, "runtime.json");
  assert.equal(statSync(file).mode & 0o777, 0o600);
  const text = readFileSync(file, "utf8");
  const record = JSON.parse(text);
  assert.deepEqual(Object.keys(record), ["pid", "url", "token"]);
  assert.equal(record.pid, process.pid);
  assert.match(record.url, /^http:\/\/127\.0\.0\.1:[0-9]+\/action$/);
  assert.match(record.token, /^[0-9a-f]{64}$/);
  await Promise.all([h.close(), h.close()]);
  assert.equal(existsSync(file), false);
  assert.deepEqual(h.exits, [0]);
  assert.equal(h.browser.closed, 1);
});

test("the runtime file is flushed before it is renamed in, and its folder after", () => {
  const fs = createRequire(import.meta.url)("node:fs");
  const { fsyncSync, renameSync } = fs;
  /** @type {string[]} */
  const steps = [];
  fs.fsyncSync = (/** @type {number} */ fd) => {
    steps.push(fs.fstatSync(fd).isDirectory() ? "sync folder" : "sync file");
    return fsyncSync(fd);
  };
  fs.renameSync = (/** @type {string} */ from, /** @type {string} */ to) => {
    steps.push("rename");
    return renameSync(from, to);
  };
  syncBuiltinESMExports();
  const file = path.join(scratch(), "runtime.json");
  try {
    writeRuntime(file, { pid: 1, url: "http://127.0.0.1:1/action", token: "ab" });
  } finally {
    fs.fsyncSync = fsyncSync;
    fs.renameSync = renameSync;
    syncBuiltinESMExports();
  }
  assert.deepEqual(steps, ["sync file", "rename", "sync folder"]);
  assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), { pid: 1, url: "http://127.0.0.1:1/action", token: "ab" });
});

test("a signal that ends the host goes on to its browser, and the record goes before the browser has closed", async () => {
  const h = await host();
  /** @type {string[]} */
  const forwarded = [];
  /** @type {() => void} */
  let letClose = () => {};
  Object.assign(h.browser, {
    /** @param {string} signal */
    forward: (signal) => forwarded.push(signal),
    close: () => new Promise((resolve) => (letClose = () => resolve(undefined))),
  });
  const closing = h.close("SIGTERM");
  assert.deepEqual(forwarded, ["SIGTERM"]);
  // An application ending SIGKILLs the host after a moment; the record is gone by then.
  assert.equal(existsSync(path.join(h.dir, "runtime.json")), false);
  assert.deepEqual(h.exits, []);
  letClose();
  await closing;
  assert.deepEqual(h.exits, [0]);
});

test("the host ends once its parent is gone", async () => {
  const dir = scratch();
  const parent = spawn(process.execPath, ["-e", "setTimeout(() => {}, 600000)"], { stdio: "ignore" });
  const browser = stubBrowser();
  /** @type {(code: number) => void} */
  let exited = () => {};
  const gone = new Promise((resolve) => (exited = resolve));
  await startHost({ runtime: path.join(dir, "runtime.json"), parent: /** @type {number} */ (parent.pid), browser, checkMs: 20, exit: exited });
  assert.equal(existsSync(path.join(dir, "runtime.json")), true);
  parent.kill("SIGKILL");
  assert.equal(await gone, 0);
  assert.equal(existsSync(path.join(dir, "runtime.json")), false);
  assert.equal(browser.closed, 1);
});

test("the command line needs --runtime and a positive --parent", () => {
  assert.deepEqual(parseHostArgs(["--runtime", "/r.json", "--parent", "12"]), { runtime: "/r.json", parent: 12 });
  for (const argv of [[], ["--runtime", "/r"], ["--parent", "3"], ["--runtime", "/r", "--parent", "0"], ["--runtime", "/r", "--parent", "x"], ["--runtime", "/r", "--parent"]]) {
    assert.throws(() => parseHostArgs(argv), { message: USAGE }, JSON.stringify(argv));
  }
  const run = spawnSync(process.execPath, [hostScript, "--runtime", "/nowhere"], { encoding: "utf8" });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /Informe --runtime e --parent\./);
});

test("a real host answers stop without a browser and leaves on SIGTERM", async () => {
  const dir = scratch();
  const runtime = path.join(dir, "runtime.json");
  const child = spawn(process.execPath, [hostScript, "--runtime", runtime, "--parent", String(process.pid)], { stdio: "ignore" });
  const ended = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  await waitUntil(() => existsSync(runtime), "the host's runtime record");
  const { url, token, pid } = JSON.parse(readFileSync(runtime, "utf8"));
  assert.equal(pid, child.pid);
  const answer = await send(url, { headers: { authorization: `Bearer ${token}` }, body: JSON.stringify({ action: "stop" }) });
  assert.equal(answer.status, 200);
  assert.deepEqual(JSON.parse(answer.text), { running: false });
  const unknown = await send(url, { headers: { authorization: `Bearer ${token}` }, body: JSON.stringify({ action: "dance" }) });
  assert.equal(JSON.parse(unknown.text).error, "Ação de browser desconhecida.");
  child.kill("SIGTERM");
  assert.equal(await ended, 0);
  assert.equal(existsSync(runtime), false);
});
