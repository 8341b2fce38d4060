// The goal extension's validator module under load, run by hand:
//   1. fingerprintWorkspace over a generated tree of 20,000 files (about
//      500 MB, some of them in ignored folders), beside a plain node loop
//      that hashes the same files in the same order the same way (path,
//      NUL, content, NUL); aim: within 1.3x of the plain loop, with the
//      resident memory flat (no growth with the tree's size);
//   2. a validator printing 100 MB: the run's memory stays flat, its
//      output held at the 24,000-character caps.
//
//   node bench/goal_validation_bench.mjs [files] [megabytes]
//
// The tree is written once into a temporary folder and removed at the end.
// Each figure is the best of three runs, after one warm-up that fills the
// page cache, so both loops read from memory.
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";

import {
  fingerprintWorkspace, FINGERPRINT_IGNORED_DIRECTORIES, runValidationCommands,
} from "../resources/node/extensions/goalValidation.mjs";

const FILES = Number(process.argv[2] ?? 20_000);
const MEGABYTES = Number(process.argv[3] ?? 500);
const IGNORED_SHARE = 0.1;
const root = mkdtempSync(path.join(tmpdir(), "tarvo-bench-goal-"));
const project = path.join(root, "project");

const mib = (bytes) => (bytes / 1048576).toFixed(1);

// Files of varied sizes (mean MEGABYTES / FILES) in nested folders, a tenth
// of them under node_modules, dist and target.
function writeTree() {
  const mean = Math.floor((MEGABYTES * 1048576) / FILES);
  const block = Buffer.alloc(mean * 2);
  for (let i = 0; i < block.length; i++) block[i] = (i * 131 + 7) & 0xff;
  const ignored = ["node_modules", "dist", "target"];
  for (let i = 0; i < FILES; i++) {
    const inIgnored = i < FILES * IGNORED_SHARE;
    const top = inIgnored ? ignored[i % ignored.length] : `src${i % 20}`;
    const dir = path.join(project, top, `d${i % 37}`, `e${i % 11}`);
    mkdirSync(dir, { recursive: true });
    const size = Math.floor(mean * (0.25 + ((i * 7919) % 150) / 100));
    writeFileSync(path.join(dir, `f${i}.txt`), block.subarray(i % 64, (i % 64) + size));
  }
}

// The plain loop: same walk order, same bytes, readFileSync per file.
const collator = new Intl.Collator();
const IGNORED = new Set(FINGERPRINT_IGNORED_DIRECTORIES);
function plainHash(dir) {
  const hash = createHash("sha256");
  const zero = Buffer.alloc(1);
  const walk = (folder, prefix) => {
    for (const entry of readdirSync(folder, { withFileTypes: true }).sort((a, b) => collator.compare(a.name, b.name))) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) {
        if (!IGNORED.has(entry.name.toLowerCase())) walk(full, `${prefix}${entry.name}/`);
      } else if (entry.isFile()) {
        hash.update(prefix + entry.name);
        hash.update(zero);
        hash.update(readFileSync(full));
        hash.update(zero);
      }
    }
  };
  walk(dir, "");
  return hash.digest("hex");
}

function best(fn) {
  let fastest = Infinity;
  let result;
  for (let i = 0; i < 3; i++) {
    const start = performance.now();
    result = fn();
    fastest = Math.min(fastest, performance.now() - start);
  }
  return { ms: fastest, result };
}

// Peak resident memory while `fn` runs, sampled every 5 ms on a timer
// (only async work lets the timer run) and around the call.
async function peakRss(fn) {
  let peak = process.memoryUsage().rss;
  const timer = setInterval(() => { peak = Math.max(peak, process.memoryUsage().rss); }, 5);
  const result = await fn();
  clearInterval(timer);
  return { peak: Math.max(peak, process.memoryUsage().rss), result };
}

try {
  console.log(`writing ${FILES} files (${MEGABYTES} MB, ${IGNORED_SHARE * 100}% in ignored folders)…`);
  writeTree();
  const warm = fingerprintWorkspace(project);
  plainHash(project);
  const rssBefore = process.memoryUsage().rss;
  const ours = best(() => fingerprintWorkspace(project));
  const rssAfterOurs = process.memoryUsage().rss;
  const plain = best(() => plainHash(project));
  if (plain.result !== ours.result.digest || warm.digest !== ours.result.digest) {
    throw new Error(`digests differ: ${ours.result.digest} vs ${plain.result}`);
  }
  console.log(`fingerprintWorkspace: ${ours.ms.toFixed(0)} ms for ${ours.result.files} files, ${mib(ours.result.bytes)} MiB hashed`);
  console.log(`plain node loop:      ${plain.ms.toFixed(0)} ms`);
  console.log(`ratio:                ${(ours.ms / plain.ms).toFixed(2)}x (aim: at most 1.30x)`);
  console.log(`resident memory:      ${mib(rssBefore)} MiB before, ${mib(rssAfterOurs)} MiB after three fingerprints`);

  const printer = path.join(root, "print");
  mkdirSync(printer);
  writeFileSync(path.join(printer, "loud.mjs"),
    "const chunk = 'x'.repeat(1 << 20) + '\\n'; let left = 100;\n" +
    "const write = () => { while (left > 0) { left--; if (!process.stdout.write(chunk)) return process.stdout.once('drain', write); } };\n" +
    "write();\n");
  const base = process.memoryUsage().rss;
  const loud = await peakRss(() => runValidationCommands("node loud.mjs", printer));
  const result = loud.result.results[0];
  console.log(`validator printing 100 MB: exit ${result.exitCode}, ${result.durationMs} ms, output kept ${result.output.length} characters`);
  console.log(`resident memory:      ${mib(base)} MiB before, peak ${mib(loud.peak)} MiB during the run`);
} finally {
  rmSync(root, { recursive: true, force: true });
}
