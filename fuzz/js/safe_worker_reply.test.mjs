// @ts-check
// No key-shaped word, Bearer token or api key value survives the masking,
// and masking twice changes nothing. And a secret planted in a reply, in
// each form the masking names (a Bearer token, an api key, a password or
// token assigned with "=", given after ":" or after a flag, another scheme's
// authorization credential, an address's password, a vendor key), is never
// visible whatever surrounds it on its line.
import assert from "node:assert/strict";
import { test } from "node:test";

import { SECRET_MARKER, safeWorkerReply, VENDOR_KEY_PREFIXES } from "../../resources/node/parallel-host/workerReply.mjs";
import { fuzz, generator } from "./fuzz.mjs";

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
    // A quoted value keeps its opening quote before the marker.
    for (const match of output.matchAll(/api[_ -]?key\s*[:=]\s*(["']?)([^\s,;]+)/gi)) assert.ok(masked(match[2]), output);
  }
  assert.ok(safeWorkerReply(text, limit).length <= limit);
  const once = safeWorkerReply(text);
  assert.equal(safeWorkerReply(once), once, "masked twice");
}

/** @type {((secret: string) => string)[]} */
const FORMS = [
  (s) => `Bearer ${s}`,
  (s) => `authorization: bearer\t${s}`,
  (s) => `api_key: ${s}`,
  (s) => `API-KEY=${s}`,
  (s) => `apikey = "${s}"`,
  (s) => `password=${s}`,
  (s) => `password = ${s}`,
  (s) => `PASSWORD: ${s}`,
  (s) => `{"password": "${s}"}`,
  (s) => `--password ${s}`,
  (s) => `DB_PASSWORD=${s}`,
  (s) => `--token=${s}`,
  (s) => `aws_secret_access_key=${s}`,
  (s) => `Authorization: Basic ${s}`,
  (s) => `https://user:${s}@example.com/repo.git`,
  (s) => `https://user:${s.slice(0, 6)}@${s.slice(6)}@example.com/repo.git`,
  (s) => `sk-${s}`,
  (s) => `xai-proj_${s}`,
];
// What may stand around a planted secret: texts that end a word.
const AROUND = ["", " ", "\n", "\r\n", "\t", ", ", "; ", " & ", "(", ")", " é ", " 😀 ", "\u00a0", "x ", " y", "[", "]"];

test("safe_worker_reply planted secrets", () => {
  const g = generator(Number(process.env.FUZZ_SEED ?? 1));
  const count = Number(process.env.FUZZ_ITERATIONS ?? 5000);
  const ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (let i = 0; i < count; i++) {
    const secret = Array.from({ length: 20 + g.below(20) }, () => ALNUM[g.below(ALNUM.length)]).join("");
    const before = Array.from({ length: g.below(4) }, () => g.pick(AROUND)).join("");
    const after = Array.from({ length: g.below(4) }, () => g.pick(AROUND)).join("");
    const line = g.pick(FORMS)(secret);
    // The form stands on a line of its own or after a blank, as a word does.
    const text = `${before}${before === "" || /\s$/.test(before) ? "" : " "}${line}${/^[\s,;&]|^$/.test(after) ? "" : " "}${after}`;
    const out = safeWorkerReply(text);
    assert.ok(!out.includes(secret.slice(4)) && !out.includes(secret.slice(-12)), `${JSON.stringify(text)} -> ${JSON.stringify(out)}`);
  }
});

test("safe_worker_reply", () => fuzz("safe_worker_reply", property, 5000));
