// @ts-check
// The browser MCP server on any input line: a line that is not JSON (but a
// blank one) is answered JSON-RPC's parse error with a null id, any other
// line that is not a request with an id is never answered; every other
// answer is JSON-RPC 2.0 for that id with either a result or one of the two
// error codes; a tool call reaches the host only for a listed tool and
// otherwise answers a tool error.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";

import { answerLine, TOOLS } from "../../resources/node/browser/browserMcp.mjs";
import { fuzz } from "./fuzz.mjs";

const NAMES = new Set(TOOLS.map((tool) => tool.name));

test("browser_mcp_lines", async () => {
  let received = 0;
  const server = http.createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      received += 1;
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ running: true, screenshot: "AAAA" }));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  const address = server.address();
  const port = address && typeof address === "object" ? address.port : 0;
  const dir = mkdtempSync(path.join(tmpdir(), "fuzz-browser-mcp-"));
  const runtime = path.join(dir, "runtime.json");
  writeFileSync(runtime, JSON.stringify({ pid: 1, url: `http://127.0.0.1:${port}/action`, token: "ab".repeat(32) }));

  /** @param {string} line */
  async function property(line) {
    const before = received;
    const reply = await answerLine(line, runtime);
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      const blank = /^[ \t\r]*$/.test(line);
      assert.deepEqual(reply, blank ? null : { jsonrpc: "2.0", id: null, error: { code: -32700, message: "Parse error" } });
      assert.equal(received, before);
      return;
    }
    const request = message !== null && typeof message === "object" && !Array.isArray(message) && message.id !== undefined;
    if (!request) {
      assert.equal(reply, null);
      assert.equal(received, before);
      return;
    }
    assert.ok(reply);
    assert.equal(reply.jsonrpc, "2.0");
    assert.deepEqual(reply.id, message.id);
    assert.ok(("result" in reply) !== ("error" in reply));
    if ("error" in reply) assert.ok([-32601, -32603].includes(reply.error.code), JSON.stringify(reply.error));
    const forwarded = message.method === "tools/call" && NAMES.has(message.params?.name);
    assert.equal(received - before, forwarded ? 1 : 0);
    if (message.method === "tools/call") {
      // A call is answered a result, never an error (checked above as one of the two).
      const result = /** @type {any} */ (reply).result;
      const content = result.content;
      assert.ok(Array.isArray(content) && content.length >= 1 && content[0].type === "text");
      if (!forwarded) assert.deepEqual(result, { content: [{ type: "text", text: "Ferramenta não encontrada." }], isError: true });
    }
    JSON.stringify(reply);
  }
  try {
    await fuzz("browser_mcp_lines", property, 1500);
  } finally {
    server.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
