// @ts-check
// The worker's line scanner gives the same answer however the output is cut
// into chunks, and its totals stay well-formed.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createWorkerFrameScanner } from "../../resources/node/parallel-host/workerProcess.mjs";
import { fuzz } from "./fuzz.mjs";

/** @param {string} text @param {number[]} cuts */
function scan(text, cuts) {
  const scanner = createWorkerFrameScanner();
  let start = 0;
  for (const cut of cuts) {
    scanner.push(text.slice(start, cut));
    start = cut;
  }
  scanner.push(text.slice(start));
  scanner.finish();
  return { terminal: scanner.sawTerminalAgentEnd, reply: scanner.reply, usage: scanner.usage };
}

/** @param {string} text */
function property(text) {
  const whole = scan(text, []);
  let seed = text.length * 2654435761 + (text.charCodeAt(0) || 7);
  const cuts = [];
  for (let at = 0; at < text.length; ) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    at += 1 + (seed % 17);
    if (at < text.length) cuts.push(at);
  }
  assert.deepEqual(scan(text, cuts), whole);
  assert.deepEqual(scan(text, Array.from({ length: text.length }, (_, i) => i)), whole);

  const usage = whole.usage;
  if (usage !== null) {
    for (const key of ["inputTokens", "outputTokens", "totalTokens"]) {
      const value = usage[/** @type {"inputTokens"} */ (key)];
      assert.ok(value === null || (Number.isInteger(value) && value >= 0), key);
    }
    assert.ok(usage.costUsd === null || (Number.isFinite(usage.costUsd) && usage.costUsd >= 0));
  }
  assert.equal(typeof whole.reply, "string");
  assert.equal(typeof whole.terminal, "boolean");
}

test("worker_frames", () => fuzz("worker_frames", property, 1000));
