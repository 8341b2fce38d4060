// @ts-check
// A built map folder written by hand (the page, the model, query.mjs and
// serve.mjs as build.mjs writes them) and a map server started on it, for
// the server and open suites. Ports come free from the system; a server
// that finds one taken meanwhile takes the next (serve.mjs does so itself).
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { queryScript } from "../../../resources/node/vexil-engine/scripts/build.mjs";
import { assemblePage } from "../../../resources/node/vexil-engine/scripts/lib/page.mjs";

export const ENGINE = fileURLToPath(new URL("../../../resources/node/vexil-engine/", import.meta.url));
export const FAKE_BIN = fileURLToPath(new URL("../../fixtures/bin/", import.meta.url));
export const OPENER_BIN = fileURLToPath(new URL("../../fixtures/opener/", import.meta.url));

export const scratch = mkdtempSync(path.join(tmpdir(), "vexil-server-"));
process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
/** @type {Set<import("node:child_process").ChildProcess>} */
const started = new Set();
process.on("exit", () => { for (const c of started) try { process.kill(c.pid ?? 0, "SIGKILL"); } catch {} });

export const GRAPH = {
  meta: { language: "en", agent: "claude", root: "/somewhere", repos: [{ path: ".", name: "shop", remote: "git@host:me/shop.git" }] },
  project: { name: "My Shop!" },
  nodes: [{ id: "api", label: "Orders API", kind: "service", summary: "Takes orders" }, { id: "db", label: "Orders database", kind: "database" }, { id: "web", label: "Storefront", kind: "app" }],
  files: [{ p: "api/orders.ts", n: "api", loc: 10, name: "Order handlers", d: "Saves an order.", note: "secret plan" }],
  routes: [{ f: "api/orders.ts", m: "POST", p: "/api/orders", name: "Place an order" }],
  links: [{ a: "f:api/orders.ts", b: "n:db", k: "import", w: 1 }],
  flows: [{ id: "pay", title: "Pay", steps: [{ ref: "n:api" }, { ref: "n:db" }] }],
  tour: [{ ref: "n:api" }],
  recent: { tasks: [{ title: "t" }], items: [] },
  health: { summary: { high: 1, medium: 0, low: 0 }, issues: [{ id: "h1", severity: "high" }] },
};

export function page(/** @type {any} */ graph) {
  return "<!doctype html><html><head><title>map</title></head><body><script>window.VEXIL = " + JSON.stringify(graph) + ";</script></body></html>";
}

let counter = 0;
/** A codebase with a built map; answers its root and map folder. @param {any} [graph] */
export function builtMap(graph = GRAPH) {
  const root = path.join(scratch, "p" + counter++);
  const dir = path.join(root, ".tarvo", "orvix");
  mkdirSync(path.join(dir, ".cache"), { recursive: true });
  writeFileSync(path.join(dir, "graph.json"), JSON.stringify(graph));
  writeFileSync(path.join(dir, "index.html"), page(graph));
  writeFileSync(path.join(dir, "query.mjs"), queryScript());
  copyFileSync(path.join(ENGINE, "assets", "serve.mjs"), path.join(dir, "serve.mjs"));
  return { root, dir };
}

/** The page build.mjs writes for `graph`, titled with `name`. @param {any} graph @param {string} [name] */
export function enginePage(graph, name = graph.project?.name ?? "") {
  return assemblePage({ engineDir: ENGINE, model: graph, projectName: name });
}

/** A built map whose page is the engine's own, as open.mjs asks. @param {any} [graph] */
export function engineMap(graph = GRAPH) {
  const m = builtMap(graph);
  writeFileSync(path.join(m.dir, "index.html"), enginePage(graph));
  return m;
}

/** A loopback port that was free a moment ago: the system's pick for port 0. @returns {Promise<number>} */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });
}
const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

/** The environment of a server or script: the fakes first on the path, HOME and TMPDIR private. @param {Record<string, string>} [extra] */
export function env(extra = {}) {
  const home = path.join(scratch, "home");
  mkdirSync(home, { recursive: true });
  return { ...process.env, PATH: FAKE_BIN + ":" + OPENER_BIN + ":" + process.env.PATH, HOME: home, ...extra };
}

/**
 * Starts the map's serve.mjs; resolves with its record once it listens.
 * @param {string} dir @param {string[]} args @param {Record<string, string>} [extra]
 */
export async function startServer(dir, args, extra = {}) {
  const child = spawn(process.execPath, [path.join(dir, "serve.mjs"), "--no-open", ...args], { cwd: path.resolve(dir, "..", ".."), env: env(extra), stdio: ["ignore", "pipe", "pipe"] });
  started.add(child);
  child.on("exit", () => started.delete(child));
  let out = "";
  child.stdout.on("data", (c) => { out += c; });
  child.stderr.on("data", (c) => { out += c; });
  // Waits for the server's own record, written once it listens.
  const end = Date.now() + 60_000;
  while (Date.now() < end && child.exitCode === null) {
    await sleep(50);
    try {
      const rec = JSON.parse(readFileSync(path.join(dir, ".cache", "server.json"), "utf8"));
      if (rec.pid === child.pid) return { rec, child, output: () => out };
    } catch {}
  }
  // One that never listens would keep this process's loop alive.
  child.kill("SIGKILL");
  throw new Error("the map server did not start: " + out);
}

/**
 * One request with full control of the headers.
 * @param {number} port @param {string} method @param {string} p @param {{ headers?: Record<string, string>, body?: string, host?: string }} [o]
 * @returns {Promise<{ status: number, body: string, headers: http.IncomingHttpHeaders }>}
 */
export function request(port, method, p, o = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path: p, agent: false, headers: { host: o.host ?? "127.0.0.1:" + port, ...(o.body !== undefined ? { "content-length": String(Buffer.byteLength(o.body)) } : {}), ...o.headers } }, (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (c) => { body += c; });
      res.on("end", () => resolve({ status: res.statusCode ?? 0, body, headers: res.headers }));
    });
    req.on("error", reject);
    req.end(o.body);
  });
}

/** An API call with the token; a JSON body when given. @param {any} rec @param {string} method @param {string} p @param {unknown} [body] */
export function call(rec, method, p, body) {
  const headers = { "x-vexil-token": rec.token, ...(body !== undefined ? { "content-type": "application/json" } : {}) };
  return request(rec.port, method, p, { headers, body: body === undefined ? undefined : JSON.stringify(body) });
}

/**
 * An API call whose answer is read as it comes: `until(re)` resolves once
 * the text so far matches, `done` with the whole answer.
 * @param {any} rec @param {string} method @param {string} p @param {unknown} body
 */
export function streamingCall(rec, method, p, body) {
  let text = "";
  /** @type {{ re: RegExp, resolve: () => void, reject: (e: Error) => void }[]} */
  let waiting = [];
  const payload = JSON.stringify(body);
  const headers = { host: "127.0.0.1:" + rec.port, "x-vexil-token": rec.token, "content-type": "application/json", "content-length": String(Buffer.byteLength(payload)) };
  /** @type {Promise<{ status: number, body: string }>} */
  const done = new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: rec.port, method, path: p, agent: false, headers }, (res) => {
      res.setEncoding("utf8");
      res.on("data", (c) => {
        text += c;
        for (const w of waiting.filter((w) => w.re.test(text))) w.resolve();
        waiting = waiting.filter((w) => !w.re.test(text));
      });
      res.on("end", () => {
        for (const w of waiting) w.reject(new Error("the answer ended without " + w.re + ": " + text));
        resolve({ status: res.statusCode ?? 0, body: text });
      });
    });
    req.on("error", reject);
    req.end(payload);
  });
  /** @param {RegExp} re @returns {Promise<void>} */
  const until = (re) => (re.test(text) ? Promise.resolve() : new Promise((resolve, reject) => { waiting.push({ re, resolve, reject }); }));
  return { until, done };
}

/** The events of an Ask stream. @param {string} text */
export function sse(text) {
  return text.split("\n\n").filter(Boolean).map((block) => {
    const ev = /^event: (.*)$/m.exec(block)?.[1] ?? "message";
    const data = /^data: (.*)$/m.exec(block)?.[1];
    return { event: ev, data: data ? JSON.parse(data) : null };
  });
}
