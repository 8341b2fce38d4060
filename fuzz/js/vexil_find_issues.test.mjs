// @ts-check
// Fuzz driver of the code-map engine's per-file health findings: whatever
// surrounds a credential-shaped value, a finding never holds more of it than
// the four-character hint; and a credential format that matches anywhere in
// a text is among those its one prefilter pass names. Values are drawn at
// run time from known prefixes and random characters, so that no file holds
// one.
import assert from "node:assert/strict";
import { test } from "node:test";

import { anchoredFormats, findIssues, FORMATS } from "../../resources/node/vexil-engine/scripts/lib/health.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const PREFIXES = ["sk" + "_live_", "sk" + "_test_", "gh" + "p_", "xox" + "b-", "AKIA", "glpat-", "sk-" + "proj-", "sk-" + "ant-api03-", "AI" + "za", "GOCSPX-",
  "SG.", "sq0" + "csp-", "EA" + "AA", "shp" + "at_", "hf_", "npm_", "sb" + "p_", "12345678:" + "AA", "do" + "p_v1_", "", "", ""];
const CHARS = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

/** A credential-shaped value: a known prefix (or none) and 20 to 48 random characters. */
function value(/** @type {() => number} */ rnd) {
  let v = PREFIXES[Math.floor(rnd() * PREFIXES.length)];
  for (let n = 20 + Math.floor(rnd() * 29); n > 0; n--) v += CHARS[Math.floor(rnd() * CHARS.length)];
  return v;
}

/** A PEM private key block around a random body. */
function pem(/** @type {() => number} */ rnd) {
  let body = "MIIE";
  for (let n = 0; n < 200; n++) body += CHARS[Math.floor(rnd() * CHARS.length)];
  return "-----BEGIN " + "PRIVATE KEY-----\n" + body + "\n-----END " + "PRIVATE KEY-----";
}

/** Mutations that keep clear of the value, so that the text around it changes and the value does not. */
function mutateAround(/** @type {string} */ text, /** @type {string} */ secret, /** @type {() => number} */ rnd) {
  const parts = text.split(secret);
  const i = Math.floor(rnd() * parts.length);
  const p = parts[i];
  const keep = 2;
  if (p.length <= keep * 2) return text;
  parts[i] = p.slice(0, keep) + mutate(p.slice(keep, p.length - keep), rnd) + p.slice(p.length - keep);
  return parts.join(secret);
}

const FILES = [
  { path: "src/config.ts", category: "code", lang: "typescript" }, { path: "app/settings.py", category: "code", lang: "python" },
  { path: ".env", category: "config", lang: "env" }, { path: "conf/app.yaml", category: "config", lang: "yaml" },
  { path: "tests/test_pay.py", category: "code", lang: "python" }, { path: "keys/server.pem", category: "other", lang: null },
];

/** @param {string} text @param {string} secret */
function check(text, secret) {
  const named = anchoredFormats(text);
  for (const f of FORMATS) {
    f.re.lastIndex = 0;
    if (f.re.test(text)) assert.ok(named.has(f.id), f.id + " matches but its prefilter did not name it");
  }
  for (const file of FILES) {
    const out = JSON.stringify(findIssues(text, file));
    const plain = secret.replace(/-----[A-Z ]+-----|\s/g, "");
    for (let i = 0; i + 5 <= plain.length; i++) {
      assert.ok(!out.includes(plain.slice(i, i + 5)), file.path + " holds " + plain.slice(i, i + 2) + "… of a value");
    }
  }
}

for (const seed of corpus("vexil_find_issues")) {
  test(seed.name, () => {
    const rnd = random(seed.text.length * 104729 + 3);
    for (let i = 0; i < RUNS; i++) {
      const secret = seed.text.includes("@@PEM@@") ? pem(rnd) : value(rnd);
      let text = seed.text.split("@@PEM@@").join(secret).split("@@SECRET@@").join(secret);
      for (let k = Math.floor(rnd() * 4); k > 0; k--) text = mutateAround(text, secret, rnd);
      check(text, secret);
    }
  });
}
