// @ts-check
// The map server's reading of an agent's `--version` answer, on any bytes in
// any pieces: a run that exits with 0 answers the first line of its whole
// output decoded at once and trimmed, or nothing when that is empty; past
// the bound, counted in bytes, the run is ended once and answers nothing,
// and so does a run that failed.
import assert from "node:assert/strict";
import { test } from "node:test";

import { versionOutput } from "../../resources/node/vexil-engine/assets/serve.mjs";
import { boundNear, fuzzBytes, pieces } from "./fuzz.mjs";

/** The answer of a whole output read at once. @param {Buffer} bytes @param {number | null} code @param {number} limit */
function expected(bytes, code, limit) {
  if (code !== 0 || bytes.length > limit) return null;
  const text = bytes.toString("utf8").trim();
  const nl = text.indexOf("\n");
  return (nl < 0 ? text : text.slice(0, nl)) || null;
}

test("vexil_version_output", async () => {
  await fuzzBytes("vexil_version_output", (bytes, g) => {
    const limit = boundNear(g, bytes.length);
    const code = g.pick([0, 0, 0, 1, null]);
    let overs = 0;
    const out = versionOutput(() => overs++, limit);
    for (const piece of pieces(g, bytes, g.pick([1, 4, 24, 300]))) out.push(piece);
    assert.equal(out.answer(code), expected(bytes, code, limit), `bound ${limit}, exit ${code}`);
    assert.equal(overs, bytes.length > limit ? 1 : 0, `bound ${limit}: times the run was ended`);
  }, 3000);
});
