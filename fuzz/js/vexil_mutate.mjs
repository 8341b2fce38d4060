// @ts-check
// The mutator shared by the code-map engine's fuzz drivers: a seeded random
// source (every run of CI sees the same inputs) and byte-level mutations of
// a seed text biased towards the characters that drive regular expressions
// (brackets, quotes, slashes, repeats and long runs).
//
//   VEXIL_FUZZ_RUNS=2000 FUZZ_SEED=7 node --test fuzz/js/vexil_extract.test.mjs   (a longer, other run)
//
// FUZZ_SEED (default 1, as for the other drivers) is mixed into each
// driver's own seeds; seed 1 gives the inputs CI has always seen, and a
// failure replays with the same FUZZ_SEED and VEXIL_FUZZ_RUNS.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

export const SEED = Number(process.env.FUZZ_SEED ?? 1);

/** A small deterministic random source (mulberry32), from a driver's seed and FUZZ_SEED. */
export function random(/** @type {number} */ seed) {
  let a = (seed + Math.imul(SEED - 1, 0x9e3779b9)) >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const TOKENS = ["/", "//", "/*", "*/", "`", "${", "}", "{", "(", ")", "[", "]", '"', "'", "\\", "\n", "#", "@", ":", ",", "=", "=>",
  "import ", "from ", "export ", "require(", "fetch(", "app.get(", "router.post(", "@app.route(", "def ", "func ", "<Route path=", "path: ",
  "httpsCallable(", "--", "-->", "<!--", '"""', "eyJ", "://", "a".repeat(40), " ".repeat(30), "/a".repeat(30), "${x}".repeat(20)];

/**
 * One mutation of a text: insert a token, delete or duplicate a slice, or repeat a token many times.
 * @param {string} text @param {() => number} rnd
 */
export function mutate(text, rnd) {
  const at = Math.floor(rnd() * (text.length + 1));
  const pick = TOKENS[Math.floor(rnd() * TOKENS.length)];
  switch (Math.floor(rnd() * 5)) {
    case 0:
      return text.slice(0, at) + pick + text.slice(at);
    case 1:
      return text.slice(0, at) + text.slice(at + 1 + Math.floor(rnd() * 40));
    case 2: {
      const len = Math.floor(rnd() * 200);
      return text.slice(0, at) + text.slice(at, at + len) + text.slice(at);
    }
    case 3:
      return text.slice(0, at) + pick.repeat(1 + Math.floor(rnd() * 300)) + text.slice(at);
    default:
      return text.slice(0, at) + String.fromCharCode(Math.floor(rnd() * 0x2fff)) + text.slice(at);
  }
}

/** The seeds of a corpus folder, by name. */
export function corpus(/** @type {string} */ name) {
  const dir = new URL("./corpus/" + name + "/", import.meta.url).pathname;
  return readdirSync(dir).sort().map((f) => ({ name: f, text: readFileSync(path.join(dir, f), "utf8") }));
}

/** Mutations per seed: a fixed number in CI, more by hand through VEXIL_FUZZ_RUNS. */
export const RUNS = Number(process.env.VEXIL_FUZZ_RUNS ?? 60);
