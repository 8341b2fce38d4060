// @ts-check
// Fuzz driver of the code-map engine's extraction: any text in every
// language never throws; blanking comments only turns characters into
// spaces, keeping every line feed where it was; an extraction gives the
// same answer again and the same answer from the text blanked beforehand
// (no state carried between calls); every record it finds names a line of
// the text; blanking as bytes gives what blanking by pieces gives; and it
// takes bounded time per line (a regular expression that backtracks
// without bound shows up as a slow input).
import assert from "node:assert/strict";
import { test } from "node:test";

import { blankComments, extract } from "../../resources/node/vexil-engine/scripts/lib/extract.mjs";
import { findScreens } from "../../resources/node/vexil-engine/scripts/lib/screens.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const LANGS = [
  ["typescript", "web/src/app/api/x/route.ts"], ["javascript", "api/routes.js"], ["vue", "web/src/router/index.vue"], ["python", "api/app.py"],
  ["go", "api/routes.go"], ["rust", "src/main.rs"], ["java", "src/Controller.java"], ["swift", "App/View.swift"], ["c", "src/a.c"],
  ["ruby", "lib/a.rb"], ["php", "a.php"], ["css", "a.scss"], ["sql", "m.sql"], ["yaml", "a.yaml"], ["html", "a.html"],
];
/**
 * A generous bound on processor time (not wall time, so that a busy machine
 * does not fail it): catastrophic backtracking takes seconds, a linear pass
 * milliseconds.
 */
const budget = (/** @type {string} */ text) => 1000 + 3 * text.split("\n").length + text.length / 2000;
const cpuMs = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};

/** Only spaces in place of characters, and every line feed kept. @param {string} text @param {string} blank */
function checkBlanked(text, blank) {
  assert.equal(blank.length, text.length);
  for (let i = 0; i < text.length; i++) {
    if (blank[i] === text[i]) continue;
    assert.ok(blank[i] === " " && text[i] !== "\n", "character " + i + " blanked to " + JSON.stringify(blank[i]));
  }
}

/**
 * A text whose code units are all below 256 may be blanked as bytes: the
 * answer is the one the pieces give. The text is repeated to some KB so
 * that its comments pass the size from which the bytes are taken.
 * @param {string} text @param {string} lang
 */
function checkBlankedAsBytes(text, lang) {
  if (!text || !/^[\x00-\xff]*$/.test(text)) return;
  const long = text.length >= 8192 ? text : text.repeat(Math.ceil(8192 / text.length));
  assert.equal(blankComments(long, lang, true), blankComments(long, lang), lang + ": another blanking as bytes");
}

/** @param {string} text */
function check(text) {
  const lines = text.split("\n").length;
  for (const [lang, file] of LANGS) {
    const started = cpuMs();
    const blank = blankComments(text, lang);
    const x = extract(text, lang, file);
    const screens = findScreens(text, file);
    const took = cpuMs() - started;
    assert.ok(took < budget(text), lang + " took " + took.toFixed(0) + " ms for " + text.length + " characters");
    checkBlanked(text, blank);
    checkBlankedAsBytes(text, lang);
    assert.deepEqual(extract(text, lang, file, blank), x, lang + ": another answer from the blanked text");
    assert.deepEqual(extract(text, lang, file), x, lang + ": another answer the second time");
    assert.deepEqual(findScreens(text, file), screens, "other screens the second time");
    for (const r of x.routes) {
      assert.ok(r.line >= 1 && r.line <= lines + 1);
      assert.ok(typeof r.method === "string" && /^\w+$/.test(r.method), r.method);
      assert.equal(typeof r.path, "string");
    }
    for (const kind of /** @type {const} */ (["imports", "symbols", "mounts", "calls", "hosts"])) {
      for (const e of x[kind]) assert.ok(Number.isInteger(e.line) && e.line >= 1 && e.line <= lines, lang + " " + kind + " at line " + e.line);
    }
  }
}

for (const seed of corpus("vexil_extract")) {
  test(seed.name, () => {
    check(seed.text);
    const rnd = random(seed.text.length * 7919 + 17);
    for (let i = 0; i < RUNS; i++) {
      let t = seed.text;
      for (let k = 1 + Math.floor(rnd() * 4); k > 0; k--) t = mutate(t, rnd);
      check(t);
    }
  });
}
