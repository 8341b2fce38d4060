// @ts-check
// The code map's two readers of an agent's output lines, the Ask run's in
// the map server and the generation's, on any bytes in any pieces: each
// hands exactly the input's lines (split at each line feed, a last one
// without its end too), each decoded whole, in order, up to the first line
// longer than the bound in bytes; there reading stops and the run is ended
// once, and nothing after it comes.
import assert from "node:assert/strict";
import { test } from "node:test";

import { lineReader } from "../../resources/node/vexil-engine/assets/serve.mjs";
import { agentLines } from "../../resources/node/vexil-engine/scripts/generate.mjs";
import { boundNear, fuzzBytes, pieces } from "./fuzz.mjs";

/** The lines a reader must hand from the whole input at once, and whether a longer one ended the run. @param {Buffer} bytes @param {number} limit */
function expected(bytes, limit) {
  /** @type {string[]} */
  const lines = [];
  for (let start = 0; start < bytes.length;) {
    const nl = bytes.indexOf(10, start);
    const end = nl < 0 ? bytes.length : nl;
    if (end - start > limit) return { lines, cut: true };
    lines.push(bytes.subarray(start, end).toString("utf8"));
    start = end + 1;
  }
  return { lines, cut: false };
}

/**
 * The property for one reader: made by `make(onLine, tooLong, limit)`, fed
 * with `push` and closed with `end`.
 * @param {string} name
 * @param {(onLine: (line: string) => void, tooLong: () => void, limit: number) => { push: (c: Buffer) => void, end: () => void }} make
 */
async function check(name, make) {
  await fuzzBytes("vexil_agent_lines", (bytes, g) => {
    // Bounds near one of its lines' length, or anything: a character may straddle one.
    const sizes = bytes.toString("latin1").split("\n").map((line) => line.length);
    const limit = boundNear(g, g.pick(sizes));
    /** @type {string[]} */
    const lines = [];
    let stops = 0;
    const reader = make((line) => lines.push(line), () => stops++, limit);
    for (const piece of pieces(g, bytes, g.pick([1, 4, 24, 300]))) reader.push(piece);
    reader.end();
    const want = expected(bytes, limit);
    assert.deepEqual(lines, want.lines, `${name}, bound ${limit}`);
    assert.equal(stops, want.cut ? 1 : 0, `${name}, bound ${limit}: times the run was ended`);
  }, 3000);
}

test("the Ask run's lines in the map server", async () => {
  await check("Ask", (onLine, tooLong, limit) => {
    const reader = lineReader(onLine, tooLong, limit);
    return { push: reader.push, end: () => reader.end() };
  });
});

test("the generation's agent lines", async () => {
  await check("generation", (onLine, tooLong, limit) => agentLines(onLine, tooLong, limit));
});
