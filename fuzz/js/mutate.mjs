// @ts-check
// A small deterministic mutator for the JavaScript fuzz drivers: bit flips,
// byte changes, insertions, deletions, duplications, dictionary tokens and
// splices of two corpus entries.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const FUZZ_JS_DIR = fileURLToPath(new URL(".", import.meta.url));
export const TARGETS = ["worktree_porcelain", "review_decision", "worker_frames", "safe_worker_reply"];

/** @param {string} target @returns {{ name: string, data: Buffer }[]} */
export function readCorpus(target) {
  const folder = join(FUZZ_JS_DIR, "corpus", target);
  return readdirSync(folder)
    .sort()
    .map((name) => ({ name, data: readFileSync(join(folder, name)) }));
}

/** xorshift32, so that a seed always gives the same inputs. @param {number} seed */
export function random(seed) {
  let state = seed >>> 0 || 0x9e3779b9;
  /** @param {number} bound */
  return (bound) => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return bound <= 0 ? 0 : state % bound;
  };
}

/**
 * @param {Buffer[]} corpus @param {string[]} dictionary @param {(bound: number) => number} next
 * @returns {Buffer}
 */
export function mutate(corpus, dictionary, next) {
  let bytes = [...corpus[next(corpus.length)]];
  const rounds = 1 + next(4);
  for (let round = 0; round < rounds; round += 1) {
    const at = next(bytes.length + 1);
    switch (next(7)) {
      case 0:
        if (bytes.length > 0) bytes[at % bytes.length] ^= 1 << next(8);
        break;
      case 1:
        if (bytes.length > 0) bytes[at % bytes.length] = next(256);
        break;
      case 2:
        bytes.splice(at, 0, ...Array.from({ length: 1 + next(8) }, () => next(256)));
        break;
      case 3:
        bytes.splice(at, 1 + next(16));
        break;
      case 4:
        bytes.splice(at, 0, ...bytes.slice(next(bytes.length + 1), next(bytes.length + 1) + next(64)));
        break;
      case 5:
        bytes.splice(at, 0, ...Buffer.from(dictionary[next(dictionary.length)] ?? "", "utf8"));
        break;
      default: {
        const other = [...corpus[next(corpus.length)]];
        bytes = [...bytes.slice(0, at), ...other.slice(next(other.length + 1))];
      }
    }
  }
  return Buffer.from(bytes.slice(0, 64 * 1024));
}
