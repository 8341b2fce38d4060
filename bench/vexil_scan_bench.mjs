// The code-map scan of a generated codebase beside a plain reader of the
// same files, in the same run: two repositories, 20,000 files and 2,000,000
// lines of TypeScript and Python with routes, imports and HTTP calls. Both
// run as node processes of their own (startup included): the reader lists
// the files with git and reads each once, the scan is scan.mjs --out; the
// target is a scan within 3x of the reader.
//
//   node bench/vexil_scan_bench.mjs
//   VEXIL_BENCH_FILES=2000 VEXIL_BENCH_LINES=200000 node bench/vexil_scan_bench.mjs   (a quick run)
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const FILES = Number(process.env.VEXIL_BENCH_FILES ?? 20_000);
const LINES = Number(process.env.VEXIL_BENCH_LINES ?? 2_000_000);
const PER_FILE = Math.max(20, Math.round(LINES / FILES));

const root = mkdtempSync(path.join(tmpdir(), "vexil-bench-"));
const home = path.join(root, ".home");
mkdirSync(home);
Object.assign(process.env, {
  HOME: home, GIT_CONFIG_NOSYSTEM: "1", GIT_AUTHOR_NAME: "Bench", GIT_AUTHOR_EMAIL: "bench@localhost",
  GIT_COMMITTER_NAME: "Bench", GIT_COMMITTER_EMAIL: "bench@localhost",
});

/** A TypeScript module of about n lines: imports, an Express router or fetch calls, functions with docs. */
function tsFile(/** @type {number} */ i, /** @type {number} */ n) {
  const lines = [`// Module ${i} of the generated front end and its server.`, `import { helper${(i + 1) % 97} } from "../m${Math.floor(((i + 1) % FILES) / 100)}/f${(i + 1) % 97}";`,
    `import express from "express";`, `const router = express.Router();`];
  if (i % 5 === 0) lines.push(`router.get("/api/things${i}/:id", requireAuth, getThing${i});`, `router.post("/api/things${i}", createThing${i});`);
  while (lines.length < n) {
    const k = lines.length;
    lines.push(`/** Computes part ${k} of the totals for screen ${i}. */`, `export async function part${k}(input: number): Promise<number> {`,
      `  const value = input * ${k} + ${i}; // keeps the running total`, `  const res = await fetch(\`/api/things${(i + k) % (FILES / 2)}/\${value}\`, { method: "GET" });`,
      `  if (value > ${k * 3}) { return value - 1; }`, `  return (await res.json()).total + value;`, `}`, ``);
  }
  return lines.slice(0, n).join("\n") + "\n";
}

/** A Python module of about n lines: imports, FastAPI routes, functions with docstrings. */
function pyFile(/** @type {number} */ i, /** @type {number} */ n) {
  const lines = [`"""Module ${i} of the generated back end."""`, `from fastapi import APIRouter, Depends`, `from .m${(i + 3) % 97} import helper`,
    `router = APIRouter(prefix="/things${i}")`, ``];
  if (i % 4 === 0) lines.push(`@router.get("/{thing_id}")`, `def read_thing(thing_id: int, user=Depends(get_user)):`, `    """Reads one thing."""`, `    return {}`, ``);
  while (lines.length < n) {
    const k = lines.length;
    lines.push(`def part_${k}(value):`, `    """Computes part ${k} of the totals."""`, `    total = value * ${k} + ${i}  # running total`,
      `    if total > ${k * 3}:`, `        return total - 1`, `    return requests.post(f"{BASE}/api/things${(i + k) % (FILES / 2)}").json()`, ``);
  }
  return lines.slice(0, n).join("\n") + "\n";
}

function generate() {
  for (const [repo, ext, make] of /** @type {const} */ ([["web", "ts", tsFile], ["api", "py", pyFile]])) {
    const dir = path.join(root, repo);
    for (let i = 0; i < FILES / 2; i++) {
      const folder = path.join(dir, "src", "m" + Math.floor(i / 100));
      if (i % 100 === 0) mkdirSync(folder, { recursive: true });
      writeFileSync(path.join(folder, "f" + (i % 100) + "." + ext), make(i, PER_FILE));
    }
    execFileSync("git", ["init", "-q", "-b", "main"], { cwd: dir });
    execFileSync("git", ["add", "-A"], { cwd: dir });
    execFileSync("git", ["commit", "-qm", "generated"], { cwd: dir });
  }
}

const SCAN = new URL("../resources/node/vexil-engine/scripts/scan.mjs", import.meta.url).pathname;
const READER = `
const { spawnSync } = require("node:child_process");
const { readFileSync } = require("node:fs");
const path = require("node:path");
let bytes = 0;
for (const repo of ["web", "api"]) {
  const dir = path.join(process.argv[1], repo);
  const out = spawnSync("git", ["ls-files", "-z", "--cached", "--others", "--exclude-standard"], { cwd: dir, encoding: "utf8", maxBuffer: 1 << 30 }).stdout;
  for (const f of out.split("\\0")) if (f) bytes += readFileSync(path.join(dir, f)).length;
}
process.stdout.write(String(bytes));
`;

/** Wall time of a node process, its standard output. */
function timed(/** @type {string[]} */ args) {
  const started = performance.now();
  const r = spawnSync(process.execPath, args, { encoding: "utf8", maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(r.stderr);
  return { ms: performance.now() - started, out: r.stdout };
}

try {
  process.stdout.write(`generating ${FILES} files of ${PER_FILE} lines in ${root} …\n`);
  generate();
  const out = path.join(root, ".scan.json");
  const before = timed(["-e", READER, root]);
  const scan = timed([SCAN, root, "--out", out]);
  const after = timed(["-e", READER, root]);
  const base = Math.min(before.ms, after.ms);
  const result = JSON.parse(readFileSync(out, "utf8"));
  const loc = result.files.reduce((/** @type {number} */ s, /** @type {any} */ f) => s + f.loc, 0);
  process.stdout.write(
    `files ${result.files.length} · lines ${loc} · bytes ${before.out}\n` +
      `routes ${result.routes.length} · matches ${result.http.length} · edges ${result.edges.length}\n` +
      `node: git list + read once   ${base.toFixed(0)} ms\n` +
      `node scan.mjs                ${scan.ms.toFixed(0)} ms\n` +
      `ratio                        ${(scan.ms / base).toFixed(2)}x (target within 3x)\n`,
  );
} finally {
  rmSync(root, { recursive: true, force: true });
}
