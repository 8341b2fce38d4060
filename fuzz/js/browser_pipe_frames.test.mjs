// @ts-check
// The managed browser's protocol pipe on any bytes the browser writes, in
// reads of any size: the messages it hands on are exactly the NUL-ended
// pieces of the bytes, in order, whatever the split (the held-back tail
// never among them); with a small bound they are a prefix of those, all of
// them while the pipe stays open.
import assert from "node:assert/strict";
import { PassThrough } from "node:stream";
import { test } from "node:test";

import { MessagePipe } from "../../resources/node/browser/devtoolsPipe.mjs";
import { fuzz, generator } from "./fuzz.mjs";

/** What a pipe with `maxBytes` hands on from `bytes` read in pieces of `sizes`. @param {Buffer} bytes @param {number[]} sizes @param {number} [maxBytes] */
function handedOn(bytes, sizes, maxBytes) {
  /** @type {string[]} */
  const messages = [];
  const pipe = new MessagePipe(new PassThrough(), new PassThrough(), { onMessage: (text) => messages.push(text), onClose: () => {}, maxBytes });
  for (let at = 0, i = 0; at < bytes.length && pipe.open; i++) {
    const size = sizes[i % sizes.length];
    pipe.receive(bytes.subarray(at, at + size));
    at += size;
  }
  return { messages, open: pipe.open };
}

/** The NUL-ended pieces of `bytes`, each decoded on its own. @param {Buffer} bytes */
function ended(bytes) {
  const pieces = [];
  for (let from = 0, end = bytes.indexOf(0); end >= 0; from = end + 1, end = bytes.indexOf(0, from)) {
    pieces.push(bytes.subarray(from, end).toString("utf8"));
  }
  return pieces;
}

test("browser_pipe_frames", async () => {
  const g = generator(Number(process.env.FUZZ_SEED ?? 1));
  await fuzz("browser_pipe_frames", (input) => {
    const bytes = Buffer.from(input, "utf8");
    const expected = ended(bytes);
    const sizes = Array.from({ length: 1 + g.below(4) }, () => 1 + g.below(Math.max(1, bytes.length)));
    for (const split of [[bytes.length || 1], [1], sizes]) {
      assert.deepEqual(handedOn(bytes, split), { messages: expected, open: true }, `reads of ${split}`);
    }
    const bounded = handedOn(bytes, sizes, 1 + g.below(64));
    assert.deepEqual(bounded.messages, expected.slice(0, bounded.messages.length));
    if (bounded.open) assert.equal(bounded.messages.length, expected.length);
  });
});
