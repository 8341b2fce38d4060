// @ts-check
// The browser MCP server's splitting of the agent's input into lines, on any
// bytes in any pieces: it hands exactly the input's lines (split at each
// line feed, a last one without its end too) of at most the bound in
// bytes, each decoded whole, in order; a longer line is dropped whole,
// told once in its place among them, and the lines after it still come,
// however the pieces fall.
import assert from "node:assert/strict";
import { PassThrough } from "node:stream";
import { test } from "node:test";

import { readLines } from "../../resources/node/browser/browserMcp.mjs";
import { fuzz, generator } from "./fuzz.mjs";

// Where a line past the bound was dropped, among the lines handed.
const DROPPED = Symbol("dropped");

/** What a reader must hand: split at 0x0A, the empty last piece not a line, DROPPED for one past `max` bytes. @param {Buffer} bytes @param {number} max */
function expected(bytes, max) {
  /** @type {(string | symbol)[]} */
  const out = [];
  /** @param {number} start @param {number} end */
  const line = (start, end) => out.push(end - start <= max ? bytes.subarray(start, end).toString("utf8") : DROPPED);
  let start = 0;
  for (let end = bytes.indexOf(10); end >= 0; end = bytes.indexOf(10, start)) {
    line(start, end);
    start = end + 1;
  }
  if (start < bytes.length) line(start, bytes.length);
  return out;
}

test("browser_mcp_split", async () => {
  let round = 0;
  /** @param {string} text */
  async function property(text) {
    const bytes = Buffer.from(text, "utf8");
    const g = generator(++round);
    const max = 1 + g.below(96);
    const input = new PassThrough();
    /** @type {(string | symbol)[]} */
    const lines = [];
    const done = readLines(input, max, (line) => lines.push(line), () => lines.push(DROPPED));
    // Pieces of any size, a character's bytes split among them at times.
    for (let at = 0; at < bytes.length;) {
      const size = 1 + g.below(24);
      input.write(bytes.subarray(at, at + size));
      at += size;
    }
    input.end();
    await done;
    assert.deepEqual(lines, expected(bytes, max), `bound ${max}`);
  }
  await fuzz("browser_mcp_split", property, 3000);
});
