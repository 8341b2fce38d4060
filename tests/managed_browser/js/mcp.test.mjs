// @ts-check
// The browser's MCP server over stdio: its methods, its tools and their
// forwarding to a stand-in host.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { PassThrough } from "node:stream";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

import { BAD_RUNTIME, MAX_LINE_BYTES, NO_TOOL, TOOLS, serve } from "../../../resources/node/browser/browserMcp.mjs";

/** @type {string[]} */
const scratchDirs = [];
/** A temporary folder removed after the suite. */
function scratch() {
  const dir = mkdtempSync(path.join(tmpdir(), "browser-mcp-"));
  scratchDirs.push(dir);
  return dir;
}
after(() => {
  for (const dir of scratchDirs) rmSync(dir, { recursive: true, force: true });
});

const here = path.dirname(fileURLToPath(import.meta.url));
const mcpScript = path.join(here, "../../../resources/node/browser/browserMcp.mjs");
const TOKEN = "0123456789abcdef".repeat(4);

/**
 * Runs the server over `lines` and answers what it printed, by id (all of it:
 * the end is its output closed, which may come after its exit). A server
 * still running after 30 s is killed, so a wait fails the test on its answer.
 * @param {string} runtime
 * @param {unknown[]} messages
 * @param {string[]} extraLines
 */
async function converse(runtime, messages, extraLines = []) {
  const child = spawn(process.execPath, [mcpScript, "--runtime", runtime], { stdio: ["pipe", "pipe", "inherit"] });
  const limit = setTimeout(() => child.kill("SIGKILL"), 30_000);
  let out = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => (out += chunk));
  const ended = new Promise((resolve) => child.once("close", resolve)).finally(() => clearTimeout(limit));
  for (const line of extraLines) child.stdin.write(`${line}\n`);
  for (const message of messages) child.stdin.write(`${JSON.stringify(message)}\n`);
  child.stdin.end();
  await ended;
  const lines = out.split("\n").filter((line) => line !== "");
  return lines.map((line) => JSON.parse(line));
}

/**
 * A stand-in host that records bodies and answers with `status` and `reply`.
 * @param {number} status
 * @param {unknown} reply
 */
async function fakeHost(status, reply) {
  /** @type {{ headers: http.IncomingHttpHeaders, body: string }[]} */
  const seen = [];
  const server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      seen.push({ headers: request.headers, body });
      response.writeHead(status, { "content-type": "application/json" });
      response.end(JSON.stringify(reply));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  const address = server.address();
  const port = address && typeof address === "object" ? address.port : 0;
  return { seen, server, url: `http://127.0.0.1:${port}/action` };
}

/** @param {object} record */
function runtimeFile(record) {
  const file = path.join(scratch(), "runtime.json");
  writeFileSync(file, JSON.stringify(record));
  return file;
}

test("initialize, ping, tools/list, unknown methods and notifications", async () => {
  const answers = await converse(
    "/nowhere/runtime.json",
    [
      { jsonrpc: "2.0", id: 1, method: "initialize", params: {} },
      { jsonrpc: "2.0", method: "notifications/initialized" },
      { jsonrpc: "2.0", id: 2, method: "ping" },
      { jsonrpc: "2.0", id: 3, method: "tools/list" },
      { jsonrpc: "2.0", id: 4, method: "resources/list" },
    ],
    ["not json", ""],
  );
  const byId = new Map(answers.map((answer) => [answer.id, answer]));
  // The line that is not JSON gets JSON-RPC's parse error; the blank one and
  // the notification get nothing.
  assert.equal(answers.length, 5);
  assert.deepEqual(byId.get(null), { jsonrpc: "2.0", id: null, error: { code: -32700, message: "Parse error" } });
  assert.deepEqual(byId.get(1).result, {
    protocolVersion: "2025-06-18",
    capabilities: { tools: {} },
    serverInfo: { name: "tarvo-browser", version: "1.0.0" },
  });
  assert.deepEqual(byId.get(2).result, {});
  const tools = byId.get(3).result.tools;
  assert.deepEqual(
    tools.map((/** @type {any} */ t) => t.name),
    ["navigate", "snapshot", "click", "fill", "press"].map((action) => `tarvo_browser_${action}`),
  );
  for (const t of tools) {
    assert.equal(t.inputSchema.type, "object");
    assert.equal(t.inputSchema.additionalProperties, false);
  }
  assert.deepEqual(tools[3].inputSchema.required, ["selector", "text"]);
  assert.deepEqual(tools[4].inputSchema.properties.key.enum, ["Enter", "Tab", "Escape", "Backspace", "ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight"]);
  assert.deepEqual(byId.get(4).error, { code: -32601, message: "Method not found" });
  assert.equal(TOOLS.length, 5);
});

test("tool calls: unknown tool, bad runtimes, a missing runtime file", async () => {
  const good = `http://127.0.0.1:9/action`;
  const bad = [
    { url: good, token: TOKEN.toUpperCase() },
    { url: good, token: TOKEN.slice(1) },
    { url: "http://localhost:9/action", token: TOKEN },
    { url: "http://127.0.0.1:9/action/", token: TOKEN },
    { url: "http://127.0.0.1:/action", token: TOKEN },
  ];
  for (const record of bad) {
    const [answer] = await converse(runtimeFile(record), [{ jsonrpc: "2.0", id: 7, method: "tools/call", params: { name: "tarvo_browser_snapshot" } }]);
    assert.deepEqual(answer.result, { content: [{ type: "text", text: BAD_RUNTIME }], isError: true }, JSON.stringify(record));
  }
  const [unknown] = await converse(runtimeFile({ url: good, token: TOKEN }), [
    { jsonrpc: "2.0", id: 8, method: "tools/call", params: { name: "tarvo_browser_reload" } },
  ]);
  assert.deepEqual(unknown.result, { content: [{ type: "text", text: NO_TOOL }], isError: true });
  const [missing] = await converse("/nowhere/runtime.json", [{ jsonrpc: "2.0", id: 9, method: "tools/call", params: { name: "tarvo_browser_snapshot" } }]);
  assert.equal(missing.result.isError, true);
  assert.match(missing.result.content[0].text, /ENOENT/);
});

test("a runtime file that is a FIFO or a link to /dev/zero is refused at once", async () => {
  const dir = scratch();
  /** @type {[string, (file: string) => void][]} */
  const cases = [
    ["a FIFO", (file) => execFileSync("mkfifo", [file])],
    ["a link to /dev/zero", (file) => symlinkSync("/dev/zero", file)],
  ];
  for (const [name, make] of cases) {
    const file = path.join(dir, name.replace(/[^a-z]+/g, "-"));
    make(file);
    const [answer] = await converse(file, [{ jsonrpc: "2.0", id: 3, method: "tools/call", params: { name: "tarvo_browser_snapshot" } }]);
    assert.equal(answer?.result?.isError, true, name);
    assert.match(answer.result.content[0].text, /EINVAL: not a regular file/, name);
  }
});

test("a tool call is forwarded and its screenshot becomes an image item", async () => {
  const host = await fakeHost(200, { running: true, title: "T", screenshot: "AAAA" });
  const runtime = runtimeFile({ pid: 1, url: host.url, token: TOKEN });
  const [answer, second] = await converse(runtime, [
    { jsonrpc: "2.0", id: 1, method: "tools/call", params: { name: "tarvo_browser_click", arguments: { selector: "#go" } } },
  ]);
  assert.equal(second, undefined);
  assert.deepEqual(answer.result, {
    content: [
      { type: "text", text: JSON.stringify({ running: true, title: "T" }) },
      { type: "image", data: "AAAA", mimeType: "image/jpeg" },
    ],
  });
  assert.equal(host.seen[0].headers.authorization, `Bearer ${TOKEN}`);
  assert.equal(host.seen[0].headers["content-type"], "application/json");
  assert.deepEqual(JSON.parse(host.seen[0].body), { action: "click", args: { selector: "#go" } });
  host.server.close();

  const refusing = await fakeHost(400, { error: "Seletor inválido." });
  const [refused] = await converse(runtimeFile({ url: refusing.url, token: TOKEN }), [
    { jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "tarvo_browser_snapshot" } },
  ]);
  assert.deepEqual(refused.result, { content: [{ type: "text", text: "Seletor inválido." }], isError: true });
  assert.deepEqual(JSON.parse(refusing.seen[0].body), { action: "snapshot", args: {} });
  refusing.server.close();

  const silent = await fakeHost(500, {});
  const [down] = await converse(runtimeFile({ url: silent.url, token: TOKEN }), [
    { jsonrpc: "2.0", id: 3, method: "tools/call", params: { name: "tarvo_browser_snapshot" } },
  ]);
  assert.deepEqual(down.result, { content: [{ type: "text", text: "Browser indisponível." }], isError: true });
  silent.server.close();
});

test("a line past the bound in bytes is dropped unread and answered a parse error, in whatever pieces it comes, and the lines after it are answered", async () => {
  const input = new PassThrough();
  const output = new PassThrough();
  let out = "";
  output.setEncoding("utf8").on("data", (chunk) => (out += chunk));
  const served = serve(input, output, "/nowhere/runtime.json", { maxLineBytes: 1024 });
  const ping = (/** @type {number} */ id) => JSON.stringify({ jsonrpc: "2.0", id, method: "ping" });
  // 1100 bytes, a whole request once the padding is cut: answered only as a
  // line that could not be read, its id unknown.
  input.write(ping(1) + " ".repeat(1100 - ping(1).length) + "\n");
  // 600 two-byte characters (1200 bytes, 600 characters) in pieces split inside a character.
  const wide = Buffer.from(JSON.stringify({ jsonrpc: "2.0", id: 2, method: "ping", params: { pad: "é".repeat(600) } }) + "\n");
  for (let at = 0; at < wide.length; at += 101) input.write(wide.subarray(at, at + 101));
  // At the bound, and a last line without its end.
  input.write(ping(3) + " ".repeat(1024 - ping(3).length) + "\n");
  input.end(ping(4));
  await served;
  const answers = out.split("\n").filter((line) => line !== "").map((line) => JSON.parse(line));
  const parseError = { jsonrpc: "2.0", id: null, error: { code: -32700, message: "Parse error" } };
  assert.deepEqual(answers.filter((answer) => answer.id === null), [parseError, parseError]);
  assert.deepEqual(answers.filter((answer) => answer.id !== null).map((answer) => answer.id).sort(), [3, 4]);
  for (const answer of answers) assert.equal(answer.jsonrpc, "2.0");

  // An input that ends inside a line past the bound.
  const cutInput = new PassThrough();
  const cutOutput = new PassThrough();
  let cutOut = "";
  cutOutput.setEncoding("utf8").on("data", (chunk) => (cutOut += chunk));
  const cutServed = serve(cutInput, cutOutput, "/nowhere/runtime.json", { maxLineBytes: 1024 });
  cutInput.end(ping(5) + " ".repeat(2000));
  await cutServed;
  assert.deepEqual(cutOut, `${JSON.stringify(parseError)}\n`);
  // Far past what the agent sends (a fill's text at most), far short of the memory.
  assert.equal(MAX_LINE_BYTES, 4 * 1024 * 1024);
});
