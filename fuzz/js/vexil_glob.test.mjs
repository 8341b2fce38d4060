// @ts-check
// Fuzz driver of the code-map globs: mutated patterns and paths never throw,
// and the compiled glob agrees with a plain segment-by-segment matcher
// written from the rules (braces expanded first, then "**" over segments,
// "*", "?" and classes within one, whole bracketed segments literal, and a
// match covering everything below it).
import assert from "node:assert/strict";
import { test } from "node:test";

import { compileGlob } from "../../resources/node/vexil-engine/scripts/lib/glob.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

/** The index of the "}" closing the "{" at i, by nesting depth, or -1. */
function close(/** @type {string} */ p, /** @type {number} */ i) {
  for (let k = i, d = 0; k < p.length; k++) {
    if (p[k] === "{") d++;
    if (p[k] === "}" && --d === 0) return k;
  }
  return -1;
}

/** Every alternative spelled out (at most 256). */
function expand(/** @type {string} */ p) {
  for (let i = 0; i < p.length; i++) {
    if (p[i] !== "{") continue;
    const c = close(p, i);
    if (c < 0) continue;
    const alts = [];
    for (let k = i + 1, d = 0, from = i + 1; k <= c; k++) {
      if (p[k] === "{") d++;
      else if (p[k] === "}" && k !== c) d--;
      if ((p[k] === "," && d === 0) || k === c) {
        alts.push(p.slice(from, k));
        from = k + 1;
      }
    }
    if (alts.length < 2) continue;
    return alts.flatMap((a) => expand(p.slice(0, i) + a + p.slice(c + 1))).slice(0, 256);
  }
  return [p];
}

/** One segment against a segment pattern: "*", "?", classes (ranges upwards), the rest literal. */
function segment(/** @type {string[]} */ pat, /** @type {string[]} */ s) {
  if (!pat.length) return !s.length;
  if (pat[0] === "*") return segment(pat.slice(1), s) || (s.length > 0 && segment(pat, s.slice(1)));
  if (!s.length) return false;
  if (pat[0] === "?") return segment(pat.slice(1), s.slice(1));
  if (pat[0] === "[") {
    let k = 1;
    const neg = pat[k] === "!" || pat[k] === "^";
    if (neg) k++;
    const start = k;
    if (pat[k] === "]") k++;
    while (k < pat.length && pat[k] !== "]") k++;
    if (k < pat.length && k > start) {
      const body = pat.slice(start, k);
      let hit = false;
      let valid = true;
      for (let j = 0; j < body.length; j++) {
        if (body[j + 1] === "-" && j + 2 < body.length) {
          const [a, b] = [body[j].codePointAt(0) ?? 0, body[j + 2].codePointAt(0) ?? 0];
          if (a > b) valid = false;
          if ((s[0].codePointAt(0) ?? 0) >= a && (s[0].codePointAt(0) ?? 0) <= b) hit = true;
          j += 2;
        } else if (body[j] === s[0]) hit = true;
      }
      if (valid) return hit !== neg && segment(pat.slice(k + 1), s.slice(1));
    }
  }
  return pat[0] === s[0] && segment(pat.slice(1), s.slice(1));
}

/** A whole path against one expanded pattern; what matches covers everything below it. */
function oracleOne(/** @type {string[]} */ P, /** @type {string[]} */ S, /** @type {number} */ pi = 0, /** @type {number} */ si = 0) {
  if (pi === P.length) return si <= S.length && (si > 0 || S.length === 0 || P.length === 0);
  const seg = P[pi];
  if (seg === "**") {
    if (pi === P.length - 1) return true;
    for (let k = si; k <= S.length; k++) if (oracleOne(P, S, pi + 1, k)) return true;
    return false;
  }
  if (si >= S.length) return false;
  const literal = seg.length >= 2 && seg[0] === "[" && seg.endsWith("]");
  const ok = literal ? seg === S[si] : segment([...seg.replace(/\*\*+/g, "*")], [...S[si]]);
  return ok && oracleOne(P, S, pi + 1, si + 1);
}

function oracle(/** @type {string} */ pattern, /** @type {string} */ p) {
  let g = pattern.trim();
  while (g.startsWith("./")) g = g.slice(2);
  while (g.length > 1 && g.endsWith("/")) g = g.slice(0, -1);
  if (g === "") return p === "";
  return expand(g).some((e) => oracleOne(e.split("/"), p.split("/")));
}

const seeds = corpus("vexil_glob").flatMap((s) => s.text.split("\n").filter(Boolean).map((l) => l.split("\t")));

test("globs agree with the plain matcher and never throw", () => {
  const rnd = random(1717);
  let compared = 0;
  for (const [pattern, p] of seeds) assert.equal(compileGlob(pattern).test(p), oracle(pattern, p), pattern + " vs " + p);
  for (let i = 0; i < RUNS * 40; i++) {
    const [seedPattern, seedPath] = seeds[Math.floor(rnd() * seeds.length)];
    let pattern = seedPattern;
    for (let m = Math.floor(rnd() * 3); m > 0; m--) pattern = mutate(pattern, rnd).slice(0, 80);
    const raw = rnd() < 0.5 ? seedPath : mutate(seedPath, rnd).slice(0, 120);
    const p = raw.split("/").filter(Boolean).join("/");
    const g = compileGlob(pattern);
    const got = g.test(p);
    assert.equal(typeof got, "boolean");
    assert.ok(g.specificity <= g.pattern.length);
    // Brackets holding braces or backslashes read differently once braces are spelled out first: no oracle there.
    if (/\[[^\]/]*[{}\\]/.test(pattern) || /[\n\r]/.test(pattern + p)) continue;
    compared++;
    assert.equal(got, oracle(pattern, p), JSON.stringify(pattern) + " vs " + JSON.stringify(p));
  }
  assert.ok(compared > RUNS * 10);
});
