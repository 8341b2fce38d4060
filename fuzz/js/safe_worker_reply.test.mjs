// @ts-check
// No key-shaped word, Bearer token or api key value survives the masking.
import assert from "node:assert/strict";
import { test } from "node:test";

import { SECRET_MARKER, safeWorkerReply, VENDOR_KEY_PREFIXES } from "../../resources/node/parallel-host/workerReply.mjs";
import { fuzz } from "./fuzz.mjs";

const KEY_CHARS = "A-Za-z0-9_-";
const KEY_SHAPED = new RegExp(
  `(?<![${KEY_CHARS}])(?:${VENDOR_KEY_PREFIXES.map((prefix) => prefix.slice(0, -1)).join("|")})-[${KEY_CHARS}]{16,}(?![${KEY_CHARS}])`,
  "i",
);

/** A value that is the marker, or the marker cut at the end of the text. @param {string} value */
function masked(value) {
  return value.startsWith("[segredo") || SECRET_MARKER.startsWith(value);
}

/** @param {string} text */
function property(text) {
  const limit = 1 + ((text.charCodeAt(0) || 0) * 13) % 400;
  for (const output of [safeWorkerReply(text), safeWorkerReply(text, limit)]) {
    assert.ok(output.length <= Math.max(limit, 2400));
    assert.ok(!KEY_SHAPED.test(output), output);
    assert.ok(!/[\u200B\u200C\u200D\uFE0E\uFE0F]/.test(output));
    for (const match of output.matchAll(/\bBearer[ \t]+(\S+)/gi)) assert.ok(masked(match[1]), output);
    for (const match of output.matchAll(/api[_ -]?key\s*[:=]\s*([^\s,;]+)/gi)) assert.ok(masked(match[1]), output);
  }
  assert.ok(safeWorkerReply(text, limit).length <= limit);
}

test("safe_worker_reply", () => fuzz("safe_worker_reply", property, 5000));
