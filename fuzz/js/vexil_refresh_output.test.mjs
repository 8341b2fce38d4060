// @ts-check
// The refresh script's run of an engine script, on any bytes its child
// writes to its two streams in any pieces and turns: within the bound,
// counted in bytes over both streams together, the output is exactly each
// stream decoded at once, the standard one first, and the run is ok when the
// child exited with 0; past it the run fails with its own "✗" line, never the
// cut output. Each input starts a child, so a run is short by default.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { run } from "../../resources/node/vexil-engine/scripts/refresh.mjs";
import { boundNear, fuzzBytes, pieces } from "./fuzz.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-fuzz-refresh-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const PLAN = path.join(scratch, "plan.json");
// The child: the plan's writes, in its order, to its streams, then its exit code.
writeFileSync(path.join(scratch, "emit.mjs"), `import { readFileSync, writeSync } from "node:fs";
const plan = JSON.parse(readFileSync(process.argv[3], "utf8"));
for (const [fd, hex] of plan.writes) writeSync(fd, Buffer.from(hex, "hex"));
process.exitCode = plan.code;
`);

/** What a run must answer for its two streams' bytes read whole. @param {Buffer[]} sent @param {number} code @param {number} limit */
function expected(sent, code, limit) {
  if (sent[0].length + sent[1].length > limit) {
    return { ok: false, out: "✗ emit.mjs: its output passed " + limit / (1024 * 1024) + " MiB; the run was stopped.\n" };
  }
  return { ok: code === 0, out: sent[0].toString("utf8") + sent[1].toString("utf8") };
}

test("vexil_refresh_output", async () => {
  await fuzzBytes("vexil_refresh_output", (bytes, g) => {
    const cut = g.below(bytes.length + 1);
    const sent = [bytes.subarray(0, cut), bytes.subarray(cut)];
    // A bound of 0 is none at all to the child runner: the smallest is a byte.
    const limit = Math.max(1, boundNear(g, bytes.length));
    const code = g.pick([0, 0, 1, 3]);
    const queues = sent.map((part) => pieces(g, part, g.pick([1, 24, 300])));
    /** @type {[number, string][]} */
    const writes = [];
    while (queues[0].length || queues[1].length) {
      const which = queues[0].length && (!queues[1].length || g.below(2)) ? 0 : 1;
      writes.push([which + 1, /** @type {Buffer} */ (queues[which].shift()).toString("hex")]);
    }
    writeFileSync(PLAN, JSON.stringify({ writes, code }));
    assert.deepEqual(run("emit.mjs", scratch, [PLAN], { scripts: scratch, maxBuffer: limit }), expected(sent, code, limit), `bound ${limit}, exit ${code}`);
  }, 20, 2);
});
