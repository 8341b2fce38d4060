// @ts-check
// Fuzz driver of the code-map engine's extraction: any text in every
// language never throws, keeps its line structure when comments are blanked
// (each character kept or a space, line feeds always kept),
// and takes bounded time per line (a regular expression that backtracks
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

/** @param {string} text */
function check(text) {
  for (const [lang, file] of LANGS) {
    const started = cpuMs();
    const blank = blankComments(text, lang);
    assert.equal(blank.length, text.length);
    for (let i = 0; i < text.length; i++) {
      if (blank[i] !== text[i]) assert.ok(blank[i] === " " && text[i] !== "\n", lang + ": offset " + i + " became " + JSON.stringify(blank[i]));
    }
    const x = extract(text, lang, file);
    findScreens(text, file);
    const took = cpuMs() - started;
    assert.ok(took < budget(text), lang + " took " + took.toFixed(0) + " ms for " + text.length + " characters");
    for (const r of x.routes) assert.ok(r.line >= 1 && r.line <= text.split("\n").length + 1);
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
