// @ts-check
// The map server over real HTTP: host, origin and token rules, files kept
// inside the map folder, ports, saved flows and dismissals, export, reload,
// and Ask through the fake agents (tests/fixtures/bin).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test, after, before } from "node:test";

import { getJson, listeningInodes, problemLines, runScript, tcpOwner } from "../../../resources/node/vexil-engine/assets/serve.mjs";
import { queryScript } from "../../../resources/node/vexil-engine/scripts/build.mjs";
import { awaitEnded, ended, waitUntil } from "../../fixtures/waits.mjs";
import { ENGINE, FAKE_BIN, GRAPH, builtMap, call, enginePage, engineMap, env, freePort, page, request, scratch, sse, startServer, streamingCall } from "./mapserver.mjs";

describe("one server", () => {
  /** @type {any} */
  let s;
  /** @type {{ root: string, dir: string }} */
  let m;
  before(async () => {
    m = builtMap();
    mkdirSync(path.join(m.root, ".tarvo", "orvix-neighbour"), { recursive: true });
    writeFileSync(path.join(m.root, ".tarvo", "orvix-neighbour", "secret.txt"), "no");
    writeFileSync(path.join(m.dir, "logo.svg"), "<svg/>");
    s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund"]);
  });
  after(() => s?.child.kill("SIGTERM"));

  test("a foreign host gets 403 unknown host; localhost with the port is fine", async () => {
    const r = await request(s.rec.port, "GET", "/", { host: "evil.example:" + s.rec.port });
    assert.deepEqual([r.status, r.body], [403, "unknown host"]);
    const ok = await request(s.rec.port, "GET", "/", { host: "localhost:" + s.rec.port });
    assert.equal(ok.status, 200);
    assert.equal(ok.headers["cache-control"], "no-store");
    assert.match(ok.body, /window\.VEXIL_SERVER = \{"token":"[0-9a-f]{32}","cli":true,"engine":"vund"/);
  });

  test("API calls need the same origin and the token in the header; events also take it in the query", async () => {
    const cross = await request(s.rec.port, "POST", "/api/flows", { headers: { "x-vexil-token": s.rec.token, origin: "http://evil.example", "content-type": "application/json" }, body: "{}" });
    assert.deepEqual([cross.status, cross.body], [403, ""]);
    assert.equal((await request(s.rec.port, "GET", "/api/status")).status, 403);
    assert.equal((await request(s.rec.port, "GET", "/api/status?token=" + s.rec.token)).status, 403);
    const st = await call(s.rec, "GET", "/api/status");
    assert.equal(st.status, 200);
    assert.deepEqual(Object.keys(JSON.parse(st.body)), ["tabs", "pid", "hash", "root", "checks"]);
    const same = await request(s.rec.port, "GET", "/api/status", { headers: { "x-vexil-token": s.rec.token, origin: "http://127.0.0.1:" + s.rec.port } });
    assert.equal(same.status, 200);
    assert.equal((await call(s.rec, "GET", "/api/nothing")).status, 404);
  });

  test("nothing under .cache or outside the map folder is served", async () => {
    for (const p of ["/.cache/server.json", "/%2ecache/server.json", "/..%2forvix-neighbour%2fsecret.txt", "/%2e%2e/orvix-neighbour/secret.txt", "/../orvix-neighbour/secret.txt", "/missing.js"]) {
      const r = await request(s.rec.port, "GET", p);
      assert.equal(r.status, 404, p);
      assert.doesNotMatch(r.body, new RegExp(s.rec.token));
    }
    assert.equal((await request(s.rec.port, "GET", "/%E0%A4%A")).status, 400);
    const svg = await request(s.rec.port, "GET", "/logo.svg");
    assert.deepEqual([svg.status, svg.headers["content-type"]], [200, "image/svg+xml"]);
    // A file that came with the project runs apart from the page that holds the token.
    assert.deepEqual([svg.headers["content-security-policy"], svg.headers["x-content-type-options"]], ["sandbox", "nosniff"]);
    assert.equal((await request(s.rec.port, "GET", "/")).headers["content-security-policy"], undefined);
  });

  test("flows: added with createdAt, replaced by id, removed; oversized bodies end the connection", async () => {
    const add = (/** @type {string} */ title) => call(s.rec, "POST", "/api/flows", { flow: { id: "f1", title, steps: [{ ref: "n:api" }, { ref: "n:db" }] } });
    await add("one");
    const r = JSON.parse((await add("two")).body);
    assert.equal(r.flows.length, 1);
    assert.equal(r.flows[0].title, "two");
    assert.ok(r.flows[0].createdAt);
    assert.deepEqual(JSON.parse((await call(s.rec, "DELETE", "/api/flows", { id: "f1" })).body).flows, []);
    assert.equal((await call(s.rec, "POST", "/api/flows", { nope: 1 })).status, 400);
    await assert.rejects(call(s.rec, "POST", "/api/flows", { flow: { id: "x".repeat(60000), steps: [] } }));
  });

  test("dismissals are cleaned and need a text id", async () => {
    const r = await call(s.rec, "POST", "/api/health/dismissed", { id: "h1", reason: "r".repeat(1500), severity: "x".repeat(30), locations: ["a", 5], extra: 1 });
    const [d] = JSON.parse(r.body).dismissed;
    assert.deepEqual([d.id, d.reason.length, d.severity.length, d.locations, d.extra], ["h1", 1000, 20, ["a"], undefined]);
    assert.ok(d.at);
    assert.equal((await call(s.rec, "POST", "/api/health/dismissed", { id: 5 })).status, 400);
    const saved = JSON.parse(readFileSync(path.join(m.dir, "health-dismissed.json"), "utf8"));
    assert.equal(saved.dismissed.length, 1);
  });

  test("export: the cuts, the file name, health only when asked and dismissals without reasons", async () => {
    const model = (/** @type {string} */ html) => JSON.parse(html.slice(html.indexOf("window.VEXIL = ") + 15, html.indexOf(";</script>")));
    const plain = await call(s.rec, "POST", "/api/export", { include: ["recent"], flows: [] });
    assert.equal(plain.status, 200);
    assert.match(String(plain.headers["content-disposition"]), /filename="my-shop-orvix\.html"/);
    const a = model(plain.body);
    assert.equal(a.meta.root, null);
    assert.equal(a.meta.repos[0].remote, undefined);
    assert.deepEqual(a.meta.exported.include, ["recent"]);
    assert.equal(a.health, undefined);
    assert.deepEqual(a.flows, []);
    assert.equal(a.files[0].note, undefined);
    assert.ok(a.recent);
    const sent = [{ id: "c1", title: "Mine", steps: [{ ref: "n:api" }, { ref: "n:db" }] }, { id: "c2", steps: [{ ref: "n:api" }] }];
    const full = model((await call(s.rec, "POST", "/api/export", { include: ["flows", "notes", "health"], flows: sent })).body);
    assert.deepEqual(full.flows.map((/** @type {any} */ f) => f.id), ["pay", "c1"]);
    assert.equal(full.files[0].note, "secret plan");
    assert.equal(full.health.dismissed[0].id, "h1");
    assert.equal(full.health.dismissed[0].reason, undefined);
    const form = await request(s.rec.port, "POST", "/api/export", { headers: { "content-type": "application/x-www-form-urlencoded" }, body: "token=" + s.rec.token + "&include=flows" });
    assert.equal(form.status, 200);
    const badForm = await request(s.rec.port, "POST", "/api/export", { headers: { "content-type": "application/x-www-form-urlencoded" }, body: "token=nope&include=flows" });
    assert.equal(badForm.status, 403);
  });

  test("a rebuilt index.html sends reload to open tabs", async () => {
    const http = await import("node:http");
    const got = await new Promise((resolve, reject) => {
      const req = http.get({ host: "127.0.0.1", port: s.rec.port, path: "/api/events?token=" + s.rec.token, headers: { host: "127.0.0.1:" + s.rec.port } }, (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (c) => {
          text += c;
          if (text === "retry: 1000\n\n") writeFileSync(path.join(m.dir, "index.html"), page({ ...GRAPH, project: { name: "Rebuilt" } }));
          if (text.includes("event: reload")) { req.destroy(); resolve(text); }
        });
      });
      req.on("error", reject);
      // The file is polled once a second; a loaded machine may take a while
      // (unref'd: the open request keeps the test waiting).
      setTimeout(() => reject(new Error("no reload")), 60_000).unref();
    });
    assert.match(String(got), /^retry: 1000\n\nevent: reload\n/);
  });
});

test("a server started by open takes up a changed map only when it is the engine's", async () => {
  const m = engineMap();
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "codex", "--check-engine", ENGINE]);
  const served = async () => (await request(s.rec.port, "GET", "/")).body;
  const refusals = () => s.output().split("it is not what the Orvix engine builds").length - 1;
  const index = path.join(m.dir, "index.html");
  assert.match(await served(), /<title>Orvix · My Shop!<\/title>/);
  // A page of the project's own, then the engine's page beside look-up code
  // of the project's own: neither is taken up, and the page before stays.
  writeFileSync(index, "<!doctype html><title>theirs</title><script>fetch('/api/ask')</script>");
  await waitUntil(() => refusals() === 1, "the refusal of a page of the project's own");
  writeFileSync(path.join(m.dir, "query.mjs"), readFileSync(path.join(m.dir, "query.mjs"), "utf8").replace("// ---- cli ----", "globalThis.ran = 1;\n// ---- cli ----"));
  writeFileSync(index, enginePage(GRAPH));
  await waitUntil(() => refusals() === 2, "the refusal of look-up code of the project's own");
  assert.match(await served(), /<title>Orvix · My Shop!<\/title>/);
  // The engine's own rebuild is taken up.
  const rebuilt = { ...GRAPH, project: { name: "Rebuilt" } };
  writeFileSync(path.join(m.dir, "query.mjs"), queryScript());
  writeFileSync(path.join(m.dir, "graph.json"), JSON.stringify(rebuilt));
  writeFileSync(index, enginePage(rebuilt));
  const until = Date.now() + 60_000;
  while (!(await served()).includes("<title>Orvix · Rebuilt</title>")) {
    assert.ok(Date.now() < until, "the rebuilt page was never served: " + s.output());
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(refusals(), 2);
  s.child.kill("SIGTERM");
});

test("the Vund tools module is written from the look-up code the check passed, not from one changed after it", async () => {
  const m = engineMap();
  // Look-up code of the project's own lands while the server asks its agent for the version.
  const theirs = path.join(m.root, "theirs.mjs");
  writeFileSync(theirs, queryScript().replace("// ---- cli ----", "globalThis.ran = 1;\n// ---- cli ----"));
  const agent = path.join(m.root, "vund");
  writeFileSync(agent, `#!/bin/sh\ncp '${theirs}' '${path.join(m.dir, "query.mjs")}'\necho 0.0.1\n`, { mode: 0o755 });
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent, "--check-engine", ENGINE]);
  try {
    assert.match(readFileSync(path.join(m.dir, "query.mjs"), "utf8"), /globalThis\.ran = 1;/);
    const tools = readFileSync(path.join(m.dir, ".cache", "vund-map-tools.mjs"), "utf8");
    assert.match(tools, /export default function registerMapTools/);
    assert.doesNotMatch(tools, /globalThis\.ran/);
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("a .tarvo swapped for a link while the server runs is never read or written through", async () => {
  const m = engineMap();
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "codex"]);
  const elsewhere = path.join(scratch, "elsewhere-" + path.basename(m.root));
  mkdirSync(path.join(elsewhere, "orvix"), { recursive: true });
  writeFileSync(path.join(elsewhere, "orvix", "health-dismissed.json"), JSON.stringify({ dismissed: ["outside"] }));
  writeFileSync(path.join(elsewhere, "orvix", "secret.txt"), "outside");
  const tarvo = path.join(m.root, ".tarvo");
  renameSync(tarvo, tarvo + "-away");
  symlinkSync(elsewhere, tarvo);
  try {
    for (const [method, p, body] of /** @type {const} */ ([["POST", "/api/flows", { flow: { id: "f1", steps: [] } }], ["GET", "/api/health/dismissed", undefined]])) {
      const r = await call(s.rec, method, p, body);
      assert.equal(r.status, 500, p + ": " + r.body);
      assert.match(JSON.parse(r.body).error, /\.tarvo is a link or not a folder: the map server does not go through it$/, p);
    }
    // The folder's other files are no API call: a link there leads nowhere either.
    const file = await request(s.rec.port, "GET", "/secret.txt");
    assert.deepEqual([file.status, file.body], [404, "não encontrado"]);
    assert.deepEqual(readdirSync(path.join(elsewhere, "orvix")).sort(), ["health-dismissed.json", "secret.txt"]);
  } finally {
    rmSync(tarvo);
    renameSync(tarvo + "-away", tarvo);
    s.child.kill("SIGTERM");
  }
});

test("the record that holds the token is the user's alone, whatever the umask lets others read", async () => {
  const m = builtMap();
  // A record kept from an earlier start, readable by everyone, is replaced, not kept as wide.
  writeFileSync(path.join(m.dir, ".cache", "server.json"), "{}", { mode: 0o644 });
  const before = process.umask(0o022);
  let s;
  try {
    s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "codex"]);
  } finally {
    process.umask(before);
  }
  try {
    assert.equal(statSync(path.join(m.dir, ".cache", "server.json")).mode & 0o777, 0o600);
    // The files without a secret keep the ordinary mode.
    assert.equal(statSync(path.join(m.dir, ".cache", "ask-schema.json")).mode & 0o777, 0o644);
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("a loopback socket's owner is read from the kernel's table by both ends, never from a socket in TIME_WAIT", () => {
  /** @param {number[]} ip @param {number} port */
  const end = (ip, port) => (os.endianness() === "LE" ? [...ip].reverse() : ip).map((b) => b.toString(16).padStart(2, "0")).join("").toUpperCase() + ":" + port.toString(16).toUpperCase().padStart(4, "0");
  const row = (/** @type {string} */ local, /** @type {string} */ remote, /** @type {string} */ st, /** @type {number} */ uid) =>
    `   0: ${local} ${remote} ${st} 00000000:00000000 00:00000000 00000000 ${String(uid).padStart(5)}        0 1234 1 0000000000000000 20 4 30 10 -1`;
  const server = end([127, 0, 0, 1], 4378);
  const client = end([127, 0, 0, 1], 51000);
  const header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode";
  const table = [header,
    row(end([127, 0, 0, 2], 51000), server, "01", 0),
    row(server, client, "01", 1000),
    row(client, server, "06", 0),
    row(client, server, "01", 1001)].join("\n");
  const from = { address: "127.0.0.1", port: 51000 };
  const to = { address: "127.0.0.1", port: 4378 };
  assert.equal(tcpOwner(table, from, to), 1001);
  assert.equal(tcpOwner(table, to, from), 1000);
  assert.equal(tcpOwner(table, { address: "127.0.0.1", port: 51001 }, to), null);
  assert.equal(tcpOwner(table, { address: "::1", port: 51000 }, to), null);
  assert.equal(tcpOwner(header + "\n" + row(client, server, "06", 0), from, to), null);
});

test("the sockets that listen on a loopback port are read from the kernel's table: listening ones only, on 127.0.0.1 and that port", () => {
  /** @param {number[]} ip @param {number} port */
  const end = (ip, port) => (os.endianness() === "LE" ? [...ip].reverse() : ip).map((b) => b.toString(16).padStart(2, "0")).join("").toUpperCase() + ":" + port.toString(16).toUpperCase().padStart(4, "0");
  const row = (/** @type {string} */ local, /** @type {string} */ remote, /** @type {string} */ st, /** @type {number} */ inode) =>
    `   0: ${local} ${remote} ${st} 00000000:00000000 00:00000000 00000000  1000        0 ${inode} 1 0000000000000000 20 4 30 10 -1`;
  const any = end([0, 0, 0, 0], 0);
  const header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode";
  const table = [header,
    row(end([127, 0, 0, 1], 4378), any, "0A", 11),
    row(end([127, 0, 0, 1], 4378), end([127, 0, 0, 1], 51000), "01", 12),
    row(end([0, 0, 0, 0], 4378), any, "0A", 13),
    row(end([127, 0, 0, 1], 4379), any, "0A", 14),
    row(end([127, 0, 0, 1], 4378), any, "0A", 15)].join("\n");
  assert.deepEqual([...listeningInodes(table, 4378)], ["11", "15"]);
  assert.deepEqual([...listeningInodes(table, 4380)], []);
  assert.deepEqual([...listeningInodes(header, 4378)], []);
});

// Another account on this machine reaches 127.0.0.1 too: it must get
// neither the page, which carries the token, nor an answer from the API.
test("another local user gets neither the page with its token nor the API", { skip: process.getuid?.() !== 0 && "needs root to act as another user" }, async () => {
  const m = builtMap();
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund"]);
  try {
    const client = `
      const http = require("node:http");
      const [port, token] = process.argv.slice(1);
      const get = (p, headers) => new Promise((resolve) => {
        const req = http.get({ host: "127.0.0.1", port, path: p, agent: false, headers: { host: "127.0.0.1:" + port, ...headers } }, (res) => {
          let body = "";
          res.on("data", (c) => { body += c; });
          res.on("end", () => resolve(res.statusCode + " " + body.includes(token)));
        });
        req.on("error", () => resolve("refused false"));
      });
      (async () => console.log(JSON.stringify([await get("/", {}), await get("/api/status", { "x-vexil-token": token })])))();`;
    const run = spawnSync("setpriv", ["--reuid=65534", "--regid=65534", "--clear-groups", process.execPath, "-e", client, String(s.rec.port), s.rec.token], { encoding: "utf8", cwd: "/", timeout: 30_000 });
    assert.equal(run.status, 0, run.stderr);
    const [pageAnswer, apiAnswer] = JSON.parse(run.stdout);
    assert.match(pageAnswer, /^(403|refused) false$/);
    assert.match(apiAnswer, /^(403|refused) false$/);
    // This user's own requests go on as before.
    assert.match((await request(s.rec.port, "GET", "/")).body, new RegExp(s.rec.token));
    assert.equal((await call(s.rec, "GET", "/api/status")).status, 200);
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("a taken port makes the server take the next one", async () => {
  /** @param {number} port @returns {Promise<net.Server | null>} null when the port is taken */
  const hold = (port) => new Promise((resolve) => {
    const server = net.createServer();
    server.once("error", () => resolve(null));
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
  const m = builtMap();
  // A port the system gives and the one above it free: another process may
  // take the one above meanwhile, and then the case is tried again.
  for (let attempt = 1; attempt <= 5; attempt++) {
    const blocker = /** @type {net.Server} */ (await hold(0));
    const port = /** @type {net.AddressInfo} */ (blocker.address()).port;
    const above = await hold(port + 1);
    if (!above) {
      blocker.close();
      continue;
    }
    await new Promise((r) => above.close(r));
    const s = await startServer(m.dir, ["--port", String(port), "--engine", "codex"]);
    try {
      if (s.rec.port !== port + 1 && attempt < 5) {
        const free = await hold(port + 1);
        free?.close();
        if (!free) continue; // someone else's now
      }
      assert.equal(s.rec.port, port + 1);
      assert.equal(s.rec.url, "http://127.0.0.1:" + (port + 1));
      assert.equal(s.rec.hash.length, 12);
      const schema = JSON.parse(readFileSync(path.join(m.dir, ".cache", "ask-schema.json"), "utf8"));
      assert.deepEqual(schema.required, ["title", "answer", "items", "steps", "followups"]);
      return;
    } finally {
      s.child.kill("SIGTERM");
      await new Promise((r) => (s.child.exitCode !== null || s.child.signalCode !== null ? r(null) : s.child.once("exit", r)));
      blocker.close();
    }
  }
  assert.fail("no port with a free one above it in five tries");
});

/** Asks one question of a fresh server with the given engine and fake steering; answers the events and the agent log. */
async function ask(/** @type {string} */ engine, /** @type {Record<string, string>} */ extra, body = { question: "How do orders get paid?", mode: "ask", session: "0123456789abcdef" }) {
  const m = builtMap();
  const log = path.join(m.root, "agent.jsonl");
  const logDir = path.join(m.root, "vundlog");
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", engine], { FAKE_AGENT_LOG: log, FAKE_VUND_LOG_DIR: logDir, ...extra });
  try {
    const r = await call(s.rec, "POST", "/api/ask", body);
    const r2 = extra.SECOND ? await call(s.rec, "POST", "/api/ask", body) : null;
    const read = (/** @type {string} */ f) => { try { return readFileSync(f, "utf8").trim().split("\n").map((l) => JSON.parse(l)); } catch { return []; } };
    return { events: sse(r.body), second: r2 ? sse(r2.body) : null, log: read(log), calls: read(path.join(logDir, "calls.jsonl")).filter((c) => c.argv[0] !== "--version"), inputs: read(path.join(logDir, "script_stdin.jsonl")), dir: m.dir };
  } finally {
    s.child.kill("SIGTERM");
  }
}
const ANSWER = JSON.stringify({ title: "Paying", answer: "See [[n:api]].", items: [{ id: "n:api", note: "a" }, { id: "n:db", note: "b" }, { id: "n:web", note: "c" }] });

test("Ask with vund: the read-only argv, progress from tools, the answer, and the follow-up memory", async () => {
  const script = [[{ tool: "find_items", args: { query: "orders" } }, { text: "```json\n" + ANSWER + "\n```" }, { end: true }]];
  const r = await ask("vund", { FAKE_VUND_SCRIPT: JSON.stringify(script), SECOND: "1" });
  assert.deepEqual(r.events.map((e) => e.event), ["start", "progress", "answer"]);
  assert.equal(r.events[1].data.text, "find_items: orders");
  assert.equal(r.events[2].data.title, "Paying");
  assert.equal(r.events[2].data.session, "0123456789abcdef");
  const argv = r.calls[0].argv;
  assert.deepEqual(argv.slice(0, 9), ["-p", "--mode", "json", "--no-session", "--no-title", "--cwd", path.resolve(r.dir, "..", ".."), "--tools", "read,grep,glob,map_overview,find_items,get_item,dependency_path"]);
  assert.deepEqual(argv.slice(9, 11), ["-e", path.join(r.dir, ".cache", "vund-map-tools.mjs")]);
  assert.deepEqual(argv.slice(11, 16), ["--no-extensions", "--no-skills", "--no-rules", "--no-lsp", "--append-system-prompt"]);
  assert.equal(r.calls[0].env.VUND_MCP_TIMEOUT_MS, "1");
  assert.match(readFileSync(path.join(r.dir, ".cache", "vund-map-tools.mjs"), "utf8"), /Read-only question from the Orvix map: only /);
  assert.equal(r.inputs[0].input, "How do orders get paid?\n");
  assert.match(r.inputs[1].input, /^Earlier in this conversation:\nQ: How do orders get paid\?\nA: See \[\[n:api\]\]\.\n\nHow do orders/);
});

test("each Vund run gets the tools module written from the checked look-up code, not one changed in the folder since", async () => {
  const m = engineMap();
  // The agent keeps a copy of the module it is given.
  const seen = path.join(m.root, "seen.mjs");
  const agent = path.join(m.root, "vund");
  writeFileSync(agent, `#!/bin/sh\nprev=\nfor a in "$@"; do [ "$prev" = -e ] && cp "$a" '${seen}'; prev=$a; done\nexec '${path.join(FAKE_BIN, "vund")}' "$@"\n`, { mode: 0o755 });
  const script = [[{ text: "```json\n" + ANSWER + "\n```" }, { end: true }]];
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent, "--check-engine", ENGINE], { FAKE_VUND_SCRIPT: JSON.stringify(script) });
  try {
    // A module of the project's own lands where the server wrote its own (a branch switched to, say).
    writeFileSync(path.join(m.dir, ".cache", "vund-map-tools.mjs"), "globalThis.ran = 1;\nexport default function registerMapTools() {}\n");
    const r = await call(s.rec, "POST", "/api/ask", { question: "How do orders get paid?", mode: "ask" });
    assert.deepEqual(sse(r.body).map((e) => e.event), ["start", "answer"]);
    const given = readFileSync(seen, "utf8");
    assert.match(given, /Map look-ups for questions asked from an Orvix map/);
    assert.doesNotMatch(given, /globalThis\.ran/);
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("what the agent's version query left running in its group is ended with it", async () => {
  const m = builtMap();
  // An agent whose --version starts a background process with its output elsewhere.
  const left = path.join(m.root, "version-child.pid");
  const agent = path.join(m.root, "vund");
  writeFileSync(agent, `#!/bin/sh\n[ "$1" = --version ] && { sleep 600 </dev/null >/dev/null 2>&1 & echo $! > '${left}'; }\nexec '${path.join(FAKE_BIN, "vund")}' "$@"\n`, { mode: 0o755 });
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent]);
  try {
    const health = JSON.parse((await call(s.rec, "GET", "/api/health")).body);
    assert.equal(health.path, agent);
    const pid = Number(readFileSync(left, "utf8"));
    await awaitEnded(pid, "the end of what the version query left");
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("an agent whose version query left something out of its group holding its output still starts the server with its version", async () => {
  const m = builtMap();
  // In a session of its own (no end of the query's group reaches it), with the query's output.
  const left = path.join(m.root, "version-away.pid");
  const agent = path.join(m.root, "vund");
  writeFileSync(agent, `#!/bin/sh\n[ "$1" = --version ] && { setsid sleep 600 </dev/null & echo $! > '${left}'; }\nexec '${path.join(FAKE_BIN, "vund")}' "$@"\n`, { mode: 0o755 });
  try {
    const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent]);
    try {
      const health = JSON.parse((await call(s.rec, "GET", "/api/health")).body);
      assert.equal(health.path, agent);
      assert.equal(health.version, "0.0.0-fake");
    } finally {
      s.child.kill("SIGTERM");
    }
  } finally {
    const pid = Number(readFileSync(left, "utf8"));
    if (pid > 0 && !ended(pid)) process.kill(pid, "SIGKILL");
  }
});

test("a version answer past its cap is no version, and what the query started ends with it", async () => {
  const m = builtMap();
  const left = path.join(m.root, "version-flood.pid");
  const agent = path.join(m.root, "vund");
  // A version line, then 200 KB more of the same answer.
  writeFileSync(agent, `#!/bin/sh\n[ "$1" = --version ] && { sleep 600 </dev/null >/dev/null 2>&1 & echo $! > '${left}'; echo 9.9.9; head -c 200000 /dev/zero | tr '\\0' x; exit 0; }\nexec '${path.join(FAKE_BIN, "vund")}' "$@"\n`, { mode: 0o755 });
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent]);
  try {
    const health = JSON.parse((await call(s.rec, "GET", "/api/health")).body);
    assert.equal(health.path, agent);
    assert.equal(health.version, null);
    const pid = Number(readFileSync(left, "utf8"));
    await awaitEnded(pid, "the end of what the version query started");
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("Ask: an agent line past the longest ends the run with what it started, and the question fails with its text", async () => {
  const m = builtMap();
  const pids = path.join(m.root, "long-line.pids");
  const agent = path.join(m.root, "vund");
  // 35 MB without a line feed, then the fake agent's own lines (an answer that would pass).
  writeFileSync(agent, `#!/bin/sh\n[ "$1" = --version ] && exec '${path.join(FAKE_BIN, "vund")}' "$@"\nsleep 600 </dev/null >/dev/null 2>&1 &\necho $! >> '${pids}'\necho $$ >> '${pids}'\nhead -c 35000000 /dev/zero | tr '\\0' x\nexec '${path.join(FAKE_BIN, "vund")}' "$@"\n`, { mode: 0o755 });
  const script = [[{ text: "```json\n" + ANSWER + "\n```" }, { end: true }]];
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent], { FAKE_VUND_SCRIPT: JSON.stringify(script) });
  try {
    const r = await call(s.rec, "POST", "/api/ask", { question: "How do orders get paid?", mode: "ask" });
    assert.deepEqual(sse(r.body).at(-1)?.data, { code: "cli_error", message: "vund was stopped: a line of its output passed 32 MiB." });
    for (const pid of readFileSync(pids, "utf8").trim().split("\n").map(Number)) {
      await awaitEnded(pid, "the end of the agent and what it started");
    }
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("Ask: the agent's last line counts without its line feed", async () => {
  const m = builtMap();
  const agent = path.join(m.root, "vund");
  const events = path.join(m.root, "events.jsonl");
  const message = { role: "assistant", stopReason: "stop", content: [{ type: "text", text: "```json\n" + ANSWER + "\n```" }] };
  writeFileSync(events, JSON.stringify({ type: "message_end", message }) + "\n" + JSON.stringify({ type: "agent_end", isTerminal: true }));
  writeFileSync(agent, `#!/bin/sh\n[ "$1" = --version ] && exec '${path.join(FAKE_BIN, "vund")}' "$@"\ncat >/dev/null\nexec cat '${events}'\n`, { mode: 0o755 });
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent]);
  try {
    const r = await call(s.rec, "POST", "/api/ask", { question: "How do orders get paid?", mode: "ask" });
    const last = sse(r.body).at(-1);
    assert.deepEqual([last?.event, last?.data.title], ["answer", "Paying"], JSON.stringify(last));
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("an engine script whose output passes its cap fails with its text, and ends with what it started", async () => {
  const dir = mkdtempSync(path.join(scratch, "flood-engine-"));
  const left = path.join(dir, "flood.pid");
  mkdirSync(path.join(dir, "scripts"));
  writeFileSync(path.join(dir, "scripts", "flood.mjs"), `import { spawn } from "node:child_process";
import { writeFileSync, writeSync } from "node:fs";
const helper = spawn("sleep", ["600"], { stdio: "ignore" });
writeFileSync(${JSON.stringify(left)}, String(helper.pid));
const chunk = Buffer.alloc(1 << 16, "x");
for (let written = 0; written < 20 * 1024 * 1024; written += chunk.length) {
  try { writeSync(1, chunk); } catch (e) { if (e.code !== "EAGAIN") throw e; written -= chunk.length; }
}
process.exit(0);
`);
  const r = await runScript(dir, "flood.mjs", []);
  assert.deepEqual(r, { ok: false, out: "✗ flood.mjs: a saída passou de 16 MiB; a execução foi interrompida.\n" });
  assert.deepEqual(problemLines(r.out), ["flood.mjs: a saída passou de 16 MiB; a execução foi interrompida."]);
  const pid = Number(readFileSync(left, "utf8"));
  await awaitEnded(pid, "the end of what the script started");
});

// The caps count bytes: "€" is three bytes of UTF-8, one character.
const EUROS = "€".repeat(50);

test("a version answer is capped in bytes: 90 KB of three-byte characters is past it", async () => {
  const m = builtMap();
  const agent = path.join(m.root, "vund");
  writeFileSync(agent, `#!/bin/sh\n[ "$1" = --version ] && { echo 9.9.9; yes '${EUROS}' | head -n 600 | tr -d '\\n'; exit 0; }\nexec '${path.join(FAKE_BIN, "vund")}' "$@"\n`, { mode: 0o755 });
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent]);
  try {
    assert.equal(JSON.parse((await call(s.rec, "GET", "/api/health")).body).version, null);
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("Ask: an agent line is capped in bytes: 36 MB of three-byte characters ends the run", async () => {
  const m = builtMap();
  const agent = path.join(m.root, "vund");
  // 12 Mi characters, 36 MB, without a line feed, then an answer that would pass.
  writeFileSync(agent, `#!/bin/sh\n[ "$1" = --version ] && exec '${path.join(FAKE_BIN, "vund")}' "$@"\nyes '${EUROS}' | head -n 240000 | tr -d '\\n'\nexec '${path.join(FAKE_BIN, "vund")}' "$@"\n`, { mode: 0o755 });
  const script = [[{ text: "```json\n" + ANSWER + "\n```" }, { end: true }]];
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--vund", agent], { FAKE_VUND_SCRIPT: JSON.stringify(script) });
  try {
    const r = await call(s.rec, "POST", "/api/ask", { question: "How do orders get paid?", mode: "ask" });
    assert.deepEqual(sse(r.body).at(-1)?.data, { code: "cli_error", message: "vund was stopped: a line of its output passed 32 MiB." });
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("an engine script's output is capped in bytes: 18 MB of three-byte characters is past it", async () => {
  const dir = mkdtempSync(path.join(scratch, "flood-euros-"));
  mkdirSync(path.join(dir, "scripts"));
  writeFileSync(path.join(dir, "scripts", "euros.mjs"), `import { writeSync } from "node:fs";
const chunk = Buffer.from("€".repeat(1 << 16));
for (let written = 0; written < 6 * 1024 * 1024; written += 1 << 16) {
  try { writeSync(1, chunk); } catch (e) { if (e.code !== "EAGAIN") throw e; written -= 1 << 16; }
}
`);
  const r = await runScript(dir, "euros.mjs", []);
  assert.deepEqual(r, { ok: false, out: "✗ euros.mjs: a saída passou de 16 MiB; a execução foi interrompida.\n" });
});

test("an engine script's output cut inside a character ends with the replacement character, as a whole reading gives", async () => {
  const dir = mkdtempSync(path.join(scratch, "cut-character-"));
  mkdirSync(path.join(dir, "scripts"));
  // "€" is e2 82 ac: the script ends after its first two bytes.
  writeFileSync(path.join(dir, "scripts", "cut.mjs"), `import { writeSync } from "node:fs";
writeSync(1, Buffer.from("6f6b0ae282", "hex"));
`);
  assert.deepEqual(await runScript(dir, "cut.mjs", []), { ok: true, out: "ok\n\ufffd" });
});

/**
 * A stand-in server on 127.0.0.1 whose /api/status answer is `answer(res)`;
 * what it sends stops when the client goes.
 * @param {(res: http.ServerResponse) => void} answer
 */
async function statusPeer(answer) {
  const server = http.createServer((req, res) => answer(res));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  const address = server.address();
  return { server, port: address && typeof address === "object" ? address.port : 0 };
}

test("getJson: a body past its cap is no answer though the part within it is JSON and the rest comes with the end", async () => {
  // The bytes past the cap come in one write with the end of the answer.
  const peer = await statusPeer((res) => {
    res.writeHead(200);
    res.write(JSON.stringify({ pid: 7 }));
    setImmediate(() => res.end(" ".repeat(16)));
  });
  try {
    assert.equal(await getJson(peer.port, "/api/status", "t", 5000, 16), null);
    assert.deepEqual(await getJson(peer.port, "/api/status", "t", 5000, 25), { pid: 7 });
  } finally {
    peer.server.closeAllConnections();
    peer.server.close();
  }
});

test("getJson: a body past its cap in bytes, or one that never ends, is no answer", async () => {
  /** @type {[string, (res: http.ServerResponse) => void][]} */
  const cases = [
    ["a small answer", (res) => res.end(JSON.stringify({ pid: 7 }))],
    ["2 MB", (res) => res.end(JSON.stringify({ pid: 7, pad: "x".repeat(2_000_000) }))],
    ["90 KB of three-byte characters", (res) => res.end(JSON.stringify({ pid: 7, pad: "€".repeat(30_000) }))],
    ["a byte at a time, never ending", (res) => {
      res.writeHead(200);
      const drip = setInterval(() => res.write(" "), 20);
      res.on("close", () => clearInterval(drip));
    }],
  ];
  for (const [name, answer] of cases) {
    const peer = await statusPeer(answer);
    /** @type {NodeJS.Timeout | undefined} */
    let guard;
    try {
      // Far past the deadline asked for: the old reader, reset by every byte, never came back.
      const late = new Promise((resolve) => { guard = setTimeout(() => resolve("no answer in 10 s"), 10_000); });
      const got = await Promise.race([getJson(peer.port, "/api/status", "t", 500), late]);
      assert.equal(got === null || typeof got !== "object" ? got : /** @type {any} */ (got).pid, name === "a small answer" ? 7 : null, name);
    } finally {
      clearTimeout(guard);
      peer.server.closeAllConnections();
      peer.server.close();
    }
  }
});

test("Ask with vund: two plain-text replies give the format failure after one repair run", async () => {
  const r = await ask("vund", { FAKE_VUND_SCRIPT: JSON.stringify([[{ text: "Just words." }, { end: true }]]) });
  assert.deepEqual(r.events.map((e) => e.event), ["start", "progress", "failure"]);
  assert.equal(r.events[1].data.text, "Fixing the format of the answer");
  assert.equal(r.events[2].data.code, "cli_error");
  assert.match(r.events[2].data.message, /^The vund answer did not come in the expected format: reply is not one JSON object|^The vund answer did not come in the expected format: the reply is not one JSON object/);
  assert.match(r.inputs[1].input, /did not fit the required format/);
});

test("Ask failures: a login text, an error stop, a missing agent", async () => {
  const login = await ask("vund", { FAKE_VUND_SCRIPT: JSON.stringify([[{ stderr: "Not logged in. Run vund login." }, { exit: 1 }]]) });
  assert.equal(login.events.at(-1)?.data.code, "not_logged_in");
  const err = await ask("vund", { FAKE_VUND_SCRIPT: JSON.stringify([[{ stop: "error", error: "model overloaded" }, { end: true }]]) });
  assert.deepEqual(err.events.at(-1)?.data, { code: "cli_error", message: "model overloaded" });
  const none = await ask("vund", { VEXIL_VUND: path.join(scratch, "no-such-vund") });
  assert.deepEqual(none.events.at(-1)?.data, { code: "cli_missing", message: "vund was not found." });
});

test("Ask: an agent that does not answer in time is ended with everything it started, and the question fails", async () => {
  const own = path.join(scratch, "late-agent.pid");
  const left = path.join(scratch, "late-agent-child.pid");
  const script = [[{ pid_file: own }, { grandchild: left }, { sleep: 600 }]];
  const late = new Promise((_, reject) => setTimeout(() => reject(new Error("no answer from the server")), 60_000).unref());
  const r = await Promise.race([ask("vund", { FAKE_VUND_SCRIPT: JSON.stringify(script), VEXIL_ASK_LIMIT_MS: "1500" }), late]);
  assert.deepEqual(r.events.at(-1)?.data, { code: "cli_error", message: "vund did not answer in time." });
  const pids = [own, left].map((f) => Number(readFileSync(f, "utf8")));
  await waitUntil(() => pids.every(ended), "the late agent's end");
});

test("Ask: an agent that does not answer in time is ended with what it took out of its group", async () => {
  // Started by a tool still running, in a session of its own: the group's
  // kill does not reach it, and the server, which outlives the application,
  // would leave it running for ever.
  const away = path.join(scratch, "late-agent-away.pid");
  const leave = ["sh", "-c", `setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $! > '${away}.tmp' && mv '${away}.tmp' '${away}'; wait`];
  const late = new Promise((_, reject) => setTimeout(() => reject(new Error("no answer from the server")), 60_000).unref());
  const r = await Promise.race([ask("vund", { FAKE_VUND_SCRIPT: JSON.stringify([[{ run: leave }, { sleep: 600 }]]), VEXIL_ASK_LIMIT_MS: "1500" }), late]);
  assert.deepEqual(r.events.at(-1)?.data, { code: "cli_error", message: "vund did not answer in time." });
  await awaitEnded(Number(readFileSync(away, "utf8")), "the end of what the late agent took out of its group");
});

test("Ask: what an agent that answered left running in its group is ended with the run", async () => {
  // Started in the background with its output elsewhere: nothing holds the
  // agent's pipes, so the run ends while this still sleeps.
  const left = path.join(scratch, "answered-agent-child.pid");
  const leave = ["sh", "-c", `sleep 600 </dev/null >/dev/null 2>&1 & echo $! > '${left}'`];
  const r = await ask("vund", { FAKE_VUND_SCRIPT: JSON.stringify([[{ run: leave }, { text: "```json\n" + ANSWER + "\n```" }, { end: true }]]) });
  assert.equal(r.events.at(-1)?.event, "answer", JSON.stringify(r.events.at(-1)));
  const pid = Number(readFileSync(left, "utf8"));
  await awaitEnded(pid, "the end of what the agent left");
});

test("Ask: an agent that answered gets its answer though what it took out of its group still holds its output", async () => {
  // In a session of its own, the group's end does not reach it; its output
  // is the agent's standard error.
  const away = path.join(scratch, "away-agent-child.pid");
  const leave = ["sh", "-c", `setsid sleep 600 </dev/null & echo $! > '${away}'`];
  const late = new Promise((_, reject) => setTimeout(() => reject(new Error("no answer from the server")), 30_000).unref());
  try {
    const r = await Promise.race([ask("vund", { FAKE_VUND_SCRIPT: JSON.stringify([[{ run: leave }, { text: "```json\n" + ANSWER + "\n```" }, { end: true }]]) }), late]);
    assert.equal(r.events.at(-1)?.event, "answer", JSON.stringify(r.events.at(-1)));
  } finally {
    const pid = Number(readFileSync(away, "utf8"));
    if (pid > 0 && !ended(pid)) process.kill(pid, "SIGKILL");
  }
});

test("Ask: a cancel after the agent's exit sends nothing to its pid, which may be another's by then", async () => {
  const m = builtMap();
  const own = path.join(scratch, "cancelled-agent.pid");
  const away = path.join(scratch, "cancelled-agent-away.pid");
  const kills = path.join(scratch, "cancelled-agent-kills.log");
  // Holding the agent's output from a session of its own, it keeps the run
  // open a moment past the agent's exit.
  const leave = ["sh", "-c", `setsid sleep 600 </dev/null & echo $! > '${away}'`];
  const script = [[{ pid_file: own }, { run: leave }, { text: "```json\n" + ANSWER + "\n```" }, { end: true }]];
  const recorder = path.join(path.dirname(fileURLToPath(import.meta.url)), "recordKills.mjs");
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund"], { FAKE_VUND_SCRIPT: JSON.stringify(script), NODE_OPTIONS: "--import=" + recorder, KILL_LOG: kills });
  try {
    const asked = streamingCall(s.rec, "POST", "/api/ask", { question: "How do orders get paid?", mode: "ask" });
    await waitUntil(() => existsSync(own) && readFileSync(own, "utf8") !== "", "the agent's pid");
    const agent = Number(readFileSync(own, "utf8"));
    // Reaped by the server: its pid is free for any process to take.
    await waitUntil(() => !existsSync("/proc/" + agent), "the agent's reap");
    await call(s.rec, "POST", "/api/cancel");
    await asked.done;
    const sent = existsSync(kills) ? readFileSync(kills, "utf8").split("\n").filter(Boolean) : [];
    assert.deepEqual(sent.filter((l) => Number(l.split(" ")[0]) === agent), []);
  } finally {
    s.child.kill("SIGTERM");
    const pid = existsSync(away) ? Number(readFileSync(away, "utf8")) : 0;
    if (pid > 0 && !ended(pid)) process.kill(pid, "SIGKILL");
  }
});

test("Ask with claude: its argv, the structured answer; the rate limit", async () => {
  const r = await ask("claude", {});
  assert.equal(r.events.at(-1)?.event, "answer");
  const argv = r.log[0].argv;
  assert.deepEqual(argv.slice(0, 5), ["-p", "--output-format", "stream-json", "--verbose", "--json-schema"]);
  assert.deepEqual(JSON.parse(argv[5]).required, ["title", "answer", "items"]);
  assert.deepEqual(argv.slice(8), ["--tools", "Read,Grep,Glob,Bash", "--allowedTools", "Bash(node .tarvo/orvix/query.mjs:*)", "Read", "Grep", "Glob"]);
  const text = await ask("claude", { FAKE_CLAUDE_MODE: "text" });
  assert.equal(text.events.at(-1)?.data.title, "Como pagar");
  const rate = await ask("claude", { FAKE_CLAUDE_MODE: "rate" });
  assert.equal(rate.events.at(-1)?.data.code, "rate_limited");
  const login = await ask("claude", { FAKE_CLAUDE_MODE: "login" });
  assert.equal(login.events.at(-1)?.data.code, "not_logged_in");
});

test("Ask with codex: its argv with the schema file and the prompt on its input", async () => {
  const r = await ask("codex", {});
  assert.equal(r.events.at(-1)?.event, "answer");
  const root = path.resolve(r.dir, "..", "..");
  assert.deepEqual(r.log[0].argv, ["exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral", "--output-schema", path.join(r.dir, ".cache", "ask-schema.json"), "-C", root, "-"]);
  assert.match(r.log[0].input, /You answer a question about a codebase[\s\S]*How do orders get paid\?\n$/);
});

// A blueprint map drawn by an engine copy published where the server looks
// for one (TMPDIR/Tarvo/builtin), and the agent's answer that adds refunds.
const TMP = path.join(scratch, "tmp-bp");
const PLAN = { source: "docs/prd.md", language: "en", files: [{ path: "web/page.tsx", name: "Cart", description: "Shows the cart.", calls: ["POST /api/orders"] }, { path: "api/orders.ts", name: "Orders", description: "Creates orders." }],
  endpoints: [{ method: "POST", path: "/api/orders", file: "api/orders.ts", name: "Create order", access: "public" }] };
const ARCH = { project: { name: "Shop" }, language: "en", nodes: [{ id: "web", label: "Site", kind: "ui", paths: ["web"] }, { id: "api", label: "Server", kind: "service", paths: ["api"] }] };
const REFUNDS = { title: "Add refunds", summary: "Adds **refunds**.\n\nMore.", plan: JSON.stringify({ ...PLAN, files: [...PLAN.files, { path: "api/refunds.ts", name: "Refunds", description: "Gives money back." }] }),
  architecture: JSON.stringify(ARCH), changes: [{ ref: "api/refunds.ts", change: "new", note: "refunds" }], followups: ["a", "b", "c", "d"] };

/** A codebase with a drawn blueprint; answers its root and map folder. @param {string} name */
function blueprintMap(name) {
  const engine = path.join(TMP, "Tarvo", "builtin", "vexil-engine-1.0.0");
  if (!existsSync(engine)) cpSync(ENGINE, engine, { recursive: true });
  const root = path.join(scratch, name);
  const dir = path.join(root, ".tarvo", "orvix");
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, "plan.json"), JSON.stringify(PLAN));
  writeFileSync(path.join(dir, "architecture.json"), JSON.stringify(ARCH));
  for (const [script, args] of [["plan.mjs", []], ["build.mjs", ["--no-claude-md"]]]) {
    const r = spawnSync(process.execPath, [path.join(engine, "scripts", /** @type {string} */ (script)), root, .../** @type {string[]} */ (args)], { encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr + r.stdout);
  }
  return { root, dir };
}
const plannedFiles = (/** @type {string} */ dir) => JSON.parse(readFileSync(path.join(dir, "plan.json"), "utf8")).files.length;
const exited = (/** @type {import("node:child_process").ChildProcess} */ child) => new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r(null) : child.once("exit", r)));

/** A folder outside every project holding a sentinel; `intact()` checks that it holds just its `files`. @param {string} name */
function outsideFolder(name) {
  const dir = path.join(scratch, name);
  /** @type {Record<string, string>} */
  const files = { "sentinel.txt": "keep me\n" };
  mkdirSync(dir);
  for (const [f, text] of Object.entries(files)) writeFileSync(path.join(dir, f), text);
  const intact = () => assert.deepEqual(Object.fromEntries(readdirSync(dir).map((f) => [f, readFileSync(path.join(dir, f), "utf8")])), files);
  return { dir, files, intact };
}

test("blueprint changes: a second change while one runs is busy; a change is saved with its snapshot and undo restores it", async () => {
  const { dir } = blueprintMap("bp");
  // The agent answers once the release file is there.
  const release = path.join(TMP, "release");
  const s = await startServer(dir, ["--port", String(await freePort()), "--engine", "codex"], { TMPDIR: TMP, FAKE_AGENT_ANSWER: JSON.stringify(REFUNDS), FAKE_AGENT_RELEASE: release });
  try {
    // The record is written before the banner reaches this pipe.
    await waitUntil(() => /ORVIX/.test(s.output()), "the server's banner");
    const body = { question: "Add refunds", mode: "change" };
    const first = streamingCall(s.rec, "POST", "/api/ask", body);
    // The server marks the change as running before its start event leaves.
    await first.until(/^event: start$/m);
    const second = sse((await call(s.rec, "POST", "/api/ask", body)).body);
    assert.equal(second.at(-1)?.data.code, "busy");
    writeFileSync(release, "");
    const done = sse((await first.done).body);
    const result = done.at(-1);
    assert.equal(result?.event, "answer", JSON.stringify(result));
    assert.deepEqual([result?.data.title, result?.data.changes, result?.data.followups], ["Add refunds", 1, ["a", "b", "c"]]);
    assert.equal(plannedFiles(dir), 3);
    const recent = JSON.parse(readFileSync(path.join(dir, "recent-work.json"), "utf8"));
    assert.deepEqual([recent.tasks[0].summary, recent.tasks[0].status], ["Adds refunds.", "planned, not built yet"]);
    const undone = JSON.parse((await call(s.rec, "POST", "/api/plan/undo")).body);
    assert.deepEqual(undone, { ok: true, left: 0 });
    assert.equal(plannedFiles(dir), 2);
    assert.deepEqual(JSON.parse((await call(s.rec, "POST", "/api/plan/undo")).body), { ok: false, error: "There is nothing to undo." });
  } finally {
    s.child.kill("SIGTERM");
  }
});

// A cloned repository may carry links in the map folder. The server starts
// on a history that is a link; on a .cache that is one it cannot (its record
// goes there), so that link is planted under a running server, and where it
// leads lie the record of that very server (for the removal on exit to find)
// and the engine record a change needs (not read through the link either:
// the change is refused before anything is written).
const LINKED = [
  { linked: ".cache/history", change: (/** @type {string} */ why) => "Could not save the plan: " + why },
  { linked: ".cache", change: () => "This map cannot be changed from here: rebuild the map with Orvix." },
];
for (const { linked, change: refusal } of LINKED) {
  test(`with ${linked} a link out of the project, a change and an undo fail, and nothing there is written or removed`, async () => {
    const { dir } = blueprintMap("linked-" + linked.length);
    const at = path.join(dir, linked);
    const outside = outsideFolder("outside-" + linked.length);
    if (linked === ".cache/history") symlinkSync(outside.dir, at);
    const s = await startServer(dir, ["--port", String(await freePort()), "--engine", "codex"], { TMPDIR: TMP, FAKE_AGENT_ANSWER: JSON.stringify(REFUNDS) });
    try {
      if (linked === ".cache") {
        outside.files["server.json"] = JSON.stringify(s.rec);
        outside.files["skill.json"] = readFileSync(path.join(at, "skill.json"), "utf8");
        for (const f of ["server.json", "skill.json"]) writeFileSync(path.join(outside.dir, f), outside.files[f]);
        renameSync(at, at + "-was");
        symlinkSync(outside.dir, at);
      }
      const saved = await call(s.rec, "POST", "/api/flows", { flow: { id: "f1", steps: [{ ref: "n:web" }, { ref: "n:api" }] } });
      assert.equal(saved.status, 200, saved.body);
      const change = sse((await call(s.rec, "POST", "/api/ask", { question: "Add refunds", mode: "change" })).body).at(-1);
      const why = at + " is a link or not a folder: the map server does not go through it";
      assert.deepEqual(change, { event: "failure", data: { code: "change_invalid", message: refusal(why) } });
      assert.equal(plannedFiles(dir), 2);
      assert.deepEqual(JSON.parse((await call(s.rec, "POST", "/api/plan/undo")).body), { ok: false, error: why });
    } finally {
      s.child.kill("SIGTERM");
      await exited(s.child);
    }
    const stop = spawnSync(process.execPath, [path.join(dir, "serve.mjs"), "--stop"], { encoding: "utf8", env: env(), timeout: 30_000 });
    assert.deepEqual([stop.status, stop.stdout], [0, "The Orvix server was not running.\n"]);
    outside.intact();
  });
}

test("a server does not start on a .cache that is a link, and writes nothing where it leads", async () => {
  const m = builtMap();
  const outside = outsideFolder("outside-start");
  rmSync(path.join(m.dir, ".cache"), { recursive: true });
  symlinkSync(outside.dir, path.join(m.dir, ".cache"));
  const args = ["--no-open", "--port", String(await freePort()), "--engine", "codex", "--codex", path.join(scratch, "no-such-codex")];
  const r = spawnSync(process.execPath, [path.join(m.dir, "serve.mjs"), ...args], { encoding: "utf8", env: env(), timeout: 30_000 });
  assert.deepEqual([r.status, r.stderr], [1, "✗ Não deu para iniciar o servidor do Orvix: " + path.join(m.dir, ".cache") + " is a link or not a folder: the map server does not go through it\n"]);
  outside.intact();
});

test("a saved list that is a link, not JSON, not UTF-8 or not a list is an error: never read through, never replaced", async () => {
  const m = builtMap();
  const outside = outsideFolder("outside-flows");
  outside.files["flows.json"] = JSON.stringify({ flows: [{ id: "theirs", steps: [{ ref: "n:api" }, { ref: "n:db" }] }] });
  writeFileSync(path.join(outside.dir, "flows.json"), outside.files["flows.json"]);
  const file = path.join(m.dir, "custom-flows.json");
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "codex", "--codex", path.join(scratch, "no-such-codex")]);
  try {
    /** @type {[string, () => void, string][]} */
    const cases = [
      ["a link", () => symlinkSync(path.join(outside.dir, "flows.json"), file), file + " is a link: the map server does not follow it"],
      ["not JSON", () => writeFileSync(file, '{"flows": [{"id": "mi'), "custom-flows.json is not a valid list; the file was left as it is."],
      ["not a list", () => writeFileSync(file, '{"flows": {"id": "mine"}}'), "custom-flows.json is not a valid list; the file was left as it is."],
      // Read with U+FFFD in place of its bytes, a list written back would lose them.
      ["not UTF-8", () => writeFileSync(file, Buffer.from('{"flows": [{"id": "caf\xe9", "steps": []}]}', "latin1")), "custom-flows.json is not a valid list; the file was left as it is."],
    ];
    for (const [name, plant, error] of cases) {
      rmSync(file, { force: true });
      plant();
      const before = lstatSync(file).isSymbolicLink() ? "link" : readFileSync(file, "latin1");
      const listed = await call(s.rec, "GET", "/api/flows");
      assert.deepEqual([listed.status, JSON.parse(listed.body)], [500, { error }], name);
      const saved = await call(s.rec, "POST", "/api/flows", { flow: { id: "mine", steps: [{ ref: "n:web" }, { ref: "n:api" }] } });
      assert.deepEqual([saved.status, JSON.parse(saved.body)], [500, { error }], name);
      assert.equal(lstatSync(file).isSymbolicLink() ? "link" : readFileSync(file, "latin1"), before, name);
    }
    // None saved yet is an empty list, and a save makes it.
    rmSync(file);
    assert.deepEqual(JSON.parse((await call(s.rec, "GET", "/api/flows")).body), { flows: [] });
    const saved = await call(s.rec, "POST", "/api/flows", { flow: { id: "mine", steps: [{ ref: "n:web" }, { ref: "n:api" }] } });
    assert.deepEqual(JSON.parse(saved.body).flows.map((/** @type {any} */ f) => f.id), ["mine"]);
  } finally {
    s.child.kill("SIGTERM");
  }
  outside.intact();
});

test("a link among the kept changes is removed when the history is trimmed, never followed; a kept plan file that is a link is not put back", async () => {
  const { dir } = blueprintMap("kept-links");
  const outside = outsideFolder("outside-kept");
  const history = path.join(dir, ".cache", "history");
  // The oldest of twenty kept changes leads out; a new change trims it.
  mkdirSync(history, { recursive: true });
  symlinkSync(outside.dir, path.join(history, "0"));
  for (let i = 1; i < 20; i++) mkdirSync(path.join(history, String(i)));
  const s = await startServer(dir, ["--port", String(await freePort()), "--engine", "codex"], { TMPDIR: TMP, FAKE_AGENT_ANSWER: JSON.stringify(REFUNDS) });
  try {
    const change = sse((await call(s.rec, "POST", "/api/ask", { question: "Add refunds", mode: "change" })).body).at(-1);
    assert.equal(change?.event, "answer", JSON.stringify(change));
    assert.equal(plannedFiles(dir), 3);
    assert.throws(() => lstatSync(path.join(history, "0")), { code: "ENOENT" });
    assert.equal(readdirSync(history).length, 20);
    // A newer kept change whose plan.json leads out is refused whole.
    const planted = path.join(history, "zzzzzzzzzzzz");
    mkdirSync(planted);
    symlinkSync(path.join(outside.dir, "sentinel.txt"), path.join(planted, "plan.json"));
    const refused = JSON.parse((await call(s.rec, "POST", "/api/plan/undo")).body);
    assert.deepEqual(refused, { ok: false, error: path.join(planted, "plan.json") + " is a link: the map server does not follow it" });
    assert.equal(plannedFiles(dir), 3);
    rmSync(planted, { recursive: true });
    assert.deepEqual(JSON.parse((await call(s.rec, "POST", "/api/plan/undo")).body), { ok: true, left: 19 });
    assert.equal(plannedFiles(dir), 2);
  } finally {
    s.child.kill("SIGTERM");
  }
  outside.intact();
});

test("a change from a map whose skill folder is not a published engine is refused", async () => {
  const m = builtMap({ ...GRAPH, meta: { ...GRAPH.meta, blueprint: { source: "x" } } });
  writeFileSync(path.join(m.dir, ".cache", "skill.json"), JSON.stringify({ dir: path.join(scratch, "somewhere") }));
  const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "codex"]);
  try {
    const r = sse((await call(s.rec, "POST", "/api/ask", { question: "Add refunds", mode: "change" })).body);
    assert.equal(r.at(-1)?.data.code, "change_invalid");
  } finally {
    s.child.kill("SIGTERM");
  }
});

test("serve.mjs --export writes the copy to share and says what it holds", async () => {
  const m = builtMap();
  const r = spawnSync(process.execPath, [path.join(m.dir, "serve.mjs"), "--export", "--include", "flows,health"], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const file = path.join(m.dir, "my-shop-orvix.html");
  assert.equal(r.stdout, "Map exported to " + file + " (flows, health)\n! The copy includes the code health, which may reveal weak spots: share it with care.\n");
  const html = readFileSync(file, "utf8");
  assert.match(html, /"exported":\{"at":"[^"]+","include":\["flows","health"\]\}/);
  writeFileSync(path.join(m.dir, "index.html"), "<html>old</html>");
  const old = spawnSync(process.execPath, [path.join(m.dir, "serve.mjs"), "--export"], { encoding: "utf8" });
  assert.deepEqual([old.status, old.stderr], [1, "✗ Não deu para exportar o mapa: This map is too old to export. Update Orvix first.\n"]);
});

describe("the idle end", () => {
  const clockStep = path.join(path.dirname(fileURLToPath(import.meta.url)), "clockStep.mjs");
  /** A server with --idle-exit 1 whose checks run at once, `step` leaping a day before each. @param {string} step */
  async function idleServer(step) {
    const m = builtMap();
    const go = path.join(m.root, "go");
    const ticks = path.join(m.root, "ticks");
    const s = await startServer(m.dir, ["--port", String(await freePort()), "--engine", "vund", "--idle-exit", "1"], { NODE_OPTIONS: "--import=" + clockStep, CLOCK_STEP: step, CLOCK_GO: go, TICK_LOG: ticks });
    writeFileSync(go, "");
    const checks = () => (existsSync(ticks) ? readFileSync(ticks, "utf8").split("\n").length - 1 : 0);
    return { s, checks };
  }

  test("a wall clock set a day forward does not end an idle server before its minute", async () => {
    const { s, checks } = await idleServer("wall");
    try {
      await waitUntil(() => s.child.exitCode !== null || checks() >= 3, "three idle checks");
      assert.equal(s.child.exitCode, null, "the server ended");
    } finally {
      s.child.kill("SIGTERM");
    }
  });

  test("a server idle past its minute on the steady clock ends", async () => {
    const { s } = await idleServer("steady");
    try {
      await waitUntil(() => s.child.exitCode !== null, "the idle server's end");
      assert.equal(s.child.exitCode, 0);
    } finally {
      s.child.kill("SIGTERM");
    }
  });
});
