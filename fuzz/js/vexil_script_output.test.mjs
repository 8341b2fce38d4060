// @ts-check
// The map server's collection of an engine script's output, on any bytes of
// its two streams in any pieces, taking turns in any order: what each stream
// adds to the one text is exactly that stream's bytes decoded at once (a
// character cut between reads, or by the end of the stream, decoded as a
// whole reading would); past the bound, counted in bytes over both streams,
// the text is dropped and the script is ended once.
import assert from "node:assert/strict";
import { test } from "node:test";

import { scriptOutput } from "../../resources/node/vexil-engine/assets/serve.mjs";
import { boundNear, fuzzBytes, pieces } from "./fuzz.mjs";

test("vexil_script_output", async () => {
  await fuzzBytes("vexil_script_output", (bytes, g) => {
    const cut = g.below(bytes.length + 1);
    const sent = [bytes.subarray(0, cut), bytes.subarray(cut)];
    const limit = boundNear(g, bytes.length);
    let overs = 0;
    const output = scriptOutput(() => overs++, limit);
    const streams = sent.map(() => output.stream());
    const queues = sent.map((bytes) => pieces(g, bytes, g.pick([1, 4, 24, 300])));
    /** What each stream added to the text. */
    const added = ["", ""];
    /** @param {number} which @param {() => void} step */
    const watch = (which, step) => {
      const before = output.text();
      step();
      const after = output.text();
      if (output.over()) return;
      assert.ok(after.startsWith(before), "the text only grows");
      added[which] += after.slice(before.length);
    };
    while (queues[0].length || queues[1].length) {
      const which = queues[0].length && (!queues[1].length || g.below(2)) ? 0 : 1;
      const piece = /** @type {Buffer} */ (queues[which].shift());
      watch(which, () => streams[which].write(piece));
    }
    for (const which of g.below(2) ? [0, 1] : [1, 0]) watch(which, () => streams[which].end());
    if (sent[0].length + sent[1].length > limit) {
      assert.deepEqual([output.over(), output.text(), overs], [true, "", 1], `bound ${limit}`);
    } else {
      assert.deepEqual([output.over(), overs], [false, 0], `bound ${limit}`);
      assert.deepEqual(added, sent.map((bytes) => bytes.toString("utf8")), `bound ${limit}`);
    }
  }, 3000);
});
