// @ts-check
// Fuzzing of carried JavaScript: each target (fuzz/js/<name>.test.mjs)
// replays its seed corpus (fuzz/js/corpus/<name>/, one input per file) and
// then a number of mutations of it, checking properties of what the code
// under test answers for every input, not only that it does not throw.
//
//   node --test fuzz/js/validation_commands.test.mjs            (as in CI)
//   FUZZ_ITERATIONS=200000 FUZZ_SEED=7 node --test fuzz/js/...   (a longer run)
//
// Mutations are drawn from a seeded generator, so a failure names its seed
// and input and replays exactly. A fixed finding goes into the corpus as a
// file of its own.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const CORPUS = new URL("./corpus/", import.meta.url);

/** The seed inputs of a target as bytes, in file-name order. @param {string} name */
export function corpusBytes(name) {
  const dir = join(fileURLToPath(CORPUS), name);
  return readdirSync(dir).sort().map((file) => readFileSync(join(dir, file)));
}

/** The seed inputs of a target, in file-name order. @param {string} name */
export function corpus(name) {
  return corpusBytes(name).map((bytes) => bytes.toString("utf8"));
}

/** A small deterministic generator (mulberry32). @param {number} seed */
export function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  /** @param {number} n */
  const below = (n) => Math.floor(next() * n);
  /** @template T @param {readonly T[]} list @returns {T} */
  const pick = (list) => list[below(list.length)];
  return { next, below, pick };
}

/**
 * The UTF-8 bytes of `text` as a child may send them: now and then a byte
 * dropped, added or changed, so that cut characters and stray bytes come too.
 * @param {ReturnType<typeof generator>} g @param {string} text
 */
export function rawBytes(g, text) {
  const bytes = [...Buffer.from(text, "utf8")];
  for (let n = g.below(4); n > 0; n--) {
    const at = g.below(bytes.length + 1);
    if (g.below(3) === 0) bytes.splice(at, 1);
    else bytes.splice(at, g.below(2), g.below(2) ? 0x80 + g.below(0x80) : g.below(0x100));
  }
  return Buffer.from(bytes);
}

/**
 * `bytes` in pieces of 1 to `most` bytes, as reads of a pipe may cut them:
 * a character's bytes fall apart at times.
 * @param {ReturnType<typeof generator>} g @param {Buffer} bytes
 */
export function pieces(g, bytes, most = 24) {
  /** @type {Buffer[]} */
  const out = [];
  for (let at = 0; at < bytes.length;) {
    const size = 1 + g.below(most);
    out.push(bytes.subarray(at, at + size));
    at += size;
  }
  return out;
}

// Characters that parsers treat specially, plus some that they must not.
const INTERESTING = [
  " ", "  ", "\t", "\n", "\r\n", "\r", "\u00a0", "\u2028", "\u3000", "\0", "#", "-", "--", "=", "/", "\\", ".", ":",
  "@", "+", "_", ",", ";", "|", "&", "&&", "$", "`", "'", "\"", "<", ">", "*", "?", "~", "(", ")", "[", "]", "{", "}",
  "%", "%2F", "é", "ç", "Ä", "ß", "\u0130", "\u212a", "😀", "\ud800", "\udfff", "a", "Z", "0", "9", "x".repeat(64),
  ".cmd", ".EXE", "-e", "--eval", "-p", "--print=", "-pe", "--idem=", "--max=", "--max-time=", "--objective64=",
  "http://", "https://", "localhost", "[::]", "0.0.0.0", "user:pass@",
];

/**
 * One mutation of `input`, sometimes spliced with another seed.
 * @param {ReturnType<typeof generator>} g @param {string} input @param {string[]} seeds
 */
export function mutate(g, input, seeds) {
  const at = () => g.below(input.length + 1);
  switch (g.below(8)) {
    case 0: { const i = at(); return input.slice(0, i) + g.pick(INTERESTING) + input.slice(i); }
    case 1: { const i = at(); return input.slice(0, i) + input.slice(i + 1 + g.below(8)); }
    case 2: { const i = at(); const j = i + g.below(16); return input.slice(0, j) + input.slice(i, j) + input.slice(j); }
    case 3: { const i = at(); return input.slice(0, i) + String.fromCharCode(g.below(0x80)) + input.slice(i + 1); }
    case 4: { const other = g.pick(seeds); return input.slice(0, at()) + other.slice(g.below(other.length + 1)); }
    case 5: return g.below(2) ? input.toUpperCase() : input.toLowerCase();
    case 6: { const i = at(); return input.slice(0, i) + String.fromCodePoint(g.below(0x30000)) + input.slice(i); }
    default: return input.repeat(1 + g.below(3)).slice(0, 4096);
  }
}

/**
 * Checks `property` on every seed of `name` and on FUZZ_ITERATIONS
 * mutations (default `iterations`). The property throws on a violation.
 * @param {string} name @param {(input: string) => void | Promise<void>} property @param {number} [iterations]
 */
export async function fuzz(name, property, iterations = 2000) {
  const seeds = corpus(name);
  if (seeds.length === 0) throw new Error(`fuzz target ${name} has no seed corpus`);
  const count = Number(process.env.FUZZ_ITERATIONS ?? iterations);
  const seed = Number(process.env.FUZZ_SEED ?? 1);
  const g = generator(seed);
  /** @param {string} input */
  const run = async (input) => {
    try {
      await property(input);
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      throw new Error(`${name} (FUZZ_SEED=${seed}) failed on ${JSON.stringify(input)}: ${reason}`);
    }
  };
  for (const input of seeds) await run(input);
  for (let i = 0; i < count; i++) {
    let input = g.pick(seeds);
    for (let rounds = 1 + g.below(4); rounds > 0; rounds--) input = mutate(g, input, seeds);
    await run(input);
  }
}

/**
 * A bound in bytes for a reader given `size` bytes: now right at it or a
 * few bytes short of it, where a reader's counting shows, else anything from
 * none to far past it.
 * @param {ReturnType<typeof generator>} g @param {number} size
 */
export function boundNear(g, size) {
  return g.below(3) === 0 ? Math.max(0, size - g.below(4)) : g.below(g.pick([8, 64, 512, 8192]));
}

/**
 * `fuzz` for readers of raw bytes: every seed's bytes as they are (so that a
 * seed may hold cut or stray UTF-8), `replays` times each, then
 * FUZZ_ITERATIONS mutations, each as raw bytes. The property draws its other
 * choices (pieces, bounds) from the generator it is given, one of its own
 * for each input.
 * @param {string} name @param {(bytes: Buffer, g: ReturnType<typeof generator>) => void | Promise<void>} property
 * @param {number} [iterations] @param {number} [replays]
 */
export async function fuzzBytes(name, property, iterations, replays = 16) {
  let round = 0;
  for (const bytes of corpusBytes(name).flatMap((seed) => Array(replays).fill(seed))) {
    try {
      await property(bytes, generator(++round));
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      throw new Error(`${name} failed on seed ${round} (hex ${bytes.toString("hex")}): ${reason}`);
    }
  }
  await fuzz(name, (text) => {
    const g = generator(++round);
    return property(rawBytes(g, text), g);
  }, iterations);
}
