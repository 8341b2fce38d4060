// Two copies of the code-map engine over the same codebases, to check that a
// change to the scan leaves its output as it was: each engine makes a first
// run (no kept records), a next one (records kept) and one with --out, and
// scan.json (all but its date), the printed summary (all but its time) and
// the kept records must match. The records are compared decoded, each file
// read with its own engine's fingerprint: V8 writes an array dense or sparse
// as its elements were left, so one engine's bytes differ from run to run.
// The records' keys are compared too, the map's record's key aside (a digest
// that holds the engine's fingerprint). Exits 1 on a difference.
//
//   node bench/vexil_scan_compare.mjs <old engine> <new engine> <codebase>...
//   VEXIL_COMPARE_CORES=6,7 node bench/vexil_scan_compare.mjs /tmp/old resources/node/vexil-engine /tmp/cb/real
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { inspect } from "node:util";
import { deserialize } from "node:v8";

const [oldEngine, newEngine, ...codebases] = process.argv.slice(2).map((p) => path.resolve(p));
if (!newEngine || !codebases.length) throw new Error("usage: vexil_scan_compare.mjs <old engine> <new engine> <codebase>...");
const CORES = process.env.VEXIL_COMPARE_CORES;
const work = mkdtempSync(path.join(tmpdir(), "vexil-compare-"));
const caches = {
  [oldEngine]: await import(path.join(oldEngine, "scripts/lib/scanCache.mjs")),
  [newEngine]: await import(path.join(newEngine, "scripts/lib/scanCache.mjs")),
};

/** Every kept record in a folder of records, decoded, in the files' order. */
function records(/** @type {string} */ engine, /** @type {string} */ dir) {
  const { loadRecords, engineFingerprint } = caches[engine];
  const parts = [];
  for (const name of readdirSync(dir).sort()) {
    const kept = loadRecords(path.join(dir, name), engineFingerprint());
    parts.push(name + " " + kept.size);
    for (const [p, r] of kept) {
      const value = inspect(deserialize(r.blob), { depth: Infinity, maxArrayLength: Infinity, maxStringLength: Infinity, breakLength: Infinity });
      parts.push(p + "\0" + (p === "map" ? "" : r.key) + "\0" + value);
    }
  }
  return parts.join("\n");
}

/** The outputs of one engine's three runs over a codebase, by name. */
function outputs(/** @type {string} */ engine, /** @type {string} */ tag, /** @type {string} */ codebase) {
  const dir = path.join(work, tag);
  rmSync(dir, { recursive: true, force: true });
  const temporary = path.join(dir, "tmp");
  const home = path.join(dir, "home");
  mkdirSync(temporary, { recursive: true });
  mkdirSync(home);
  const env = { ...process.env, TMPDIR: temporary, HOME: home, GIT_CONFIG_NOSYSTEM: "1" };
  /** @type {Record<string, string>} */
  const out = {};
  for (const step of ["first", "next", "out"]) {
    const written = step === "out" ? path.join(dir, "out.json") : path.join(codebase, ".tarvo", "orvix", ".cache", "scan.json");
    const args = [path.join(engine, "scripts", "scan.mjs"), codebase, ...(step === "out" ? ["--out", written] : [])];
    const command = CORES ? ["taskset", ["-c", CORES, process.execPath, ...args]] : [process.execPath, args];
    const text = execFileSync(/** @type {string} */ (command[0]), /** @type {string[]} */ (command[1]), { env, encoding: "utf8", maxBuffer: 1 << 28 });
    out[step + " summary"] = text.replace(/ in \d+\.\ds → /, " in … → ").replaceAll(path.join(path.basename(work), tag), "…");
    out[step + " scan.json"] = readFileSync(written, "utf8").replace(/"generatedAt":"[^"]*"/, '"generatedAt":""');
    if (step !== "out") out[step + " records"] = records(engine, path.join(temporary, "Tarvo", "orvix-scan"));
  }
  return out;
}

let different = 0;
try {
  for (const codebase of codebases) {
    const a = outputs(oldEngine, "old", codebase);
    const b = outputs(newEngine, "new", codebase);
    for (const name of Object.keys(a)) {
      const same = a[name] === b[name];
      if (!same) different++;
      process.stdout.write(`${codebase}: ${name} ${same ? "the same" : "DIFFERENT"} (${a[name].length} characters)\n`);
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(different ? 1 : 0);
