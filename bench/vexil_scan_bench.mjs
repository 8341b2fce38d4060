// The code-map scan beside a plain reader of the same files, the two sides
// interleaved in one run, on two codebases: a generated one (two
// repositories, 20,000 files and 2,000,000 lines of TypeScript and Python
// with routes, imports and HTTP calls) and a copy of real files (7,850 of
// them from the Python library and the system headers, made at run time).
// Every side runs as a node process of its own (startup included): the
// reader lists the files with git and reads each once; the first scan starts
// without kept records (and writes them into the cache root), the next one
// finds them. Each round runs reader, first scan, reader, next scan; the
// medians of wall and CPU time (the process and what it started) are printed
// with their ratios to the reader's, each beside its aim (a first scan within
// 5x, the next within 3x), and the load average before and after.
//
//   node bench/vexil_scan_bench.mjs
//   VEXIL_BENCH_FILES=2000 VEXIL_BENCH_LINES=200000 VEXIL_BENCH_REAL_FILES=1000 node bench/vexil_scan_bench.mjs   (a quick run)
//   VEXIL_BENCH_CASES=real VEXIL_BENCH_ROUNDS=5 VEXIL_BENCH_SOURCES=/a:/b node bench/vexil_scan_bench.mjs
//   VEXIL_BENCH_ENGINE=/other/vexil-engine node bench/vexil_scan_bench.mjs   (another copy of the engine, e.g. an older one)
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";

const FILES = Number(process.env.VEXIL_BENCH_FILES ?? 20_000);
const LINES = Number(process.env.VEXIL_BENCH_LINES ?? 2_000_000);
const PER_FILE = Math.max(20, Math.round(LINES / FILES));
const REAL_FILES = Number(process.env.VEXIL_BENCH_REAL_FILES ?? 7_850);
const ROUNDS = Math.max(1, Number(process.env.VEXIL_BENCH_ROUNDS ?? 3));
const CASES = (process.env.VEXIL_BENCH_CASES ?? "generated,real").split(",");
const SOURCES = (process.env.VEXIL_BENCH_SOURCES ?? "/usr/lib/python3.11:/usr/lib/python3:/usr/include:/usr/share/doc").split(":").filter(Boolean);
const MAX_COPIED_BYTES = 5 << 20;
/** The aims: a scan's wall time within these multiples of the reader's. */
const AIM_FIRST = 5;
const AIM_NEXT = 3;
const ENGINE = process.env.VEXIL_BENCH_ENGINE ?? new URL("../resources/node/vexil-engine", import.meta.url).pathname;
const SCAN = path.join(ENGINE, "scripts", "scan.mjs");

const root = mkdtempSync(path.join(tmpdir(), "vexil-bench-"));
const home = path.join(root, ".home");
mkdirSync(home);
// The scans keep their records in the application's cache root under this
// temporary folder, emptied before each first scan.
const temporary = path.join(root, ".tmp");
mkdirSync(temporary);
Object.assign(process.env, {
  TMPDIR: temporary, HOME: home, GIT_CONFIG_NOSYSTEM: "1", GIT_AUTHOR_NAME: "Bench", GIT_AUTHOR_EMAIL: "bench@localhost",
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

/** Commits everything in a folder as a new repository. */
function commitAll(/** @type {string} */ dir) {
  execFileSync("git", ["init", "-q", "-b", "main"], { cwd: dir });
  execFileSync("git", ["add", "-A"], { cwd: dir });
  execFileSync("git", ["commit", "-qm", "bench"], { cwd: dir });
}

/** The generated codebase: a folder holding the repositories web and api. */
function generated() {
  const base = path.join(root, "generated");
  for (const [repo, ext, make] of /** @type {const} */ ([["web", "ts", tsFile], ["api", "py", pyFile]])) {
    const dir = path.join(base, repo);
    for (let i = 0; i < FILES / 2; i++) {
      const folder = path.join(dir, "src", "m" + Math.floor(i / 100));
      if (i % 100 === 0) mkdirSync(folder, { recursive: true });
      writeFileSync(path.join(folder, "f" + (i % 100) + "." + ext), make(i, PER_FILE));
    }
    commitAll(dir);
  }
  return { dir: base, label: `generated: ${FILES} files of ${PER_FILE} lines in two repositories` };
}

/** Regular files under a folder, in name order (links and the folders a scan never reads left out). */
function filesUnder(/** @type {string} */ dir) {
  /** @type {string[]} */
  const out = [];
  /** @param {string} d */
  const visit = (d) => {
    let entries;
    try {
      entries = readdirSync(d, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    } catch {
      return;
    }
    for (const e of entries) {
      if (e.isDirectory() && !["__pycache__", "node_modules", ".git"].includes(e.name)) visit(path.join(d, e.name));
      else if (e.isFile()) out.push(path.join(d, e.name));
    }
  };
  visit(dir);
  return out;
}

/** A repository holding copies of real files from the sources, in order, until REAL_FILES are copied. */
function real() {
  const dir = path.join(root, "real");
  let copied = 0;
  let bytes = 0;
  /** @type {string[]} */
  const used = [];
  SOURCES.forEach((source, index) => {
    if (copied >= REAL_FILES) return;
    used.push(source);
    for (const file of filesUnder(source)) {
      if (copied >= REAL_FILES) break;
      const size = lstatSync(file).size;
      if (size > MAX_COPIED_BYTES) continue;
      const to = path.join(dir, index + "-" + path.basename(source), path.relative(source, file));
      mkdirSync(path.dirname(to), { recursive: true });
      try {
        copyFileSync(file, to);
      } catch {
        continue;
      }
      copied++;
      bytes += size;
    }
  });
  commitAll(dir);
  return { dir, label: `real: ${copied} files (${(bytes / 1e6).toFixed(1)} MB) copied from ${used.join(", ")}` };
}

const READER = `
const { spawnSync } = require("node:child_process");
const { existsSync, readdirSync, readFileSync } = require("node:fs");
const path = require("node:path");
const base = process.argv[1];
let bytes = 0;
for (const repo of existsSync(path.join(base, ".git")) ? ["."] : readdirSync(base)) {
  const dir = path.join(base, repo);
  const out = spawnSync("git", ["ls-files", "-z", "--cached", "--others", "--exclude-standard"], { cwd: dir, encoding: "utf8", maxBuffer: 1 << 30 }).stdout;
  for (const f of out.split("\\0")) if (f) bytes += readFileSync(path.join(dir, f)).length;
}
process.stdout.write(String(bytes));
`;

/** Wall and CPU time (user and system, the process and all it waited for) of a node process, its standard output. */
function timed(/** @type {string[]} */ args) {
  const started = performance.now();
  const r = spawnSync("bash", ["-c", 'out=$("$@"); status=$?; printf "%s\\n" "$out"; times; exit $status', "bash", process.execPath, ...args],
    { encoding: "utf8", maxBuffer: 1 << 28 });
  const ms = performance.now() - started;
  if (r.status !== 0) throw new Error(r.stderr);
  const lines = r.stdout.trimEnd().split("\n");
  // `times`: the shell's own user and system time, then its children's.
  const child = /^(\d+)m([\d.]+)s (\d+)m([\d.]+)s$/.exec(lines[lines.length - 1]);
  if (!child) throw new Error("no times in " + r.stdout.slice(-200));
  const cpu = (Number(child[1]) * 60 + Number(child[2]) + Number(child[3]) * 60 + Number(child[4])) * 1000;
  return { ms, cpu, out: lines.slice(0, -2).join("\n") };
}

const median = (/** @type {number[]} */ xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const load = () => loadavg().map((x) => x.toFixed(1)).join(" ");

/** The interleaved rounds on one codebase, and the printed figures. */
function measure(/** @type {{ dir: string, label: string }} */ codebase) {
  const records = path.join(temporary, "Tarvo");
  /** @type {Record<string, { ms: number[], cpu: number[] }>} */
  const sides = { reader: { ms: [], cpu: [] }, first: { ms: [], cpu: [] }, next: { ms: [], cpu: [] } };
  const loadBefore = load();
  let bytes = "";
  for (let round = 0; round < ROUNDS; round++) {
    for (const side of ["reader", "first", "reader", "next"]) {
      if (side === "first") rmSync(records, { recursive: true, force: true });
      const r = side === "reader" ? timed(["-e", READER, codebase.dir]) : timed([SCAN, codebase.dir]);
      if (side === "reader") bytes = r.out;
      sides[side].ms.push(r.ms);
      sides[side].cpu.push(r.cpu);
    }
  }
  const scan = JSON.parse(readFileSync(path.join(codebase.dir, ".tarvo", "orvix", ".cache", "scan.json"), "utf8"));
  const loc = scan.files.reduce((/** @type {number} */ s, /** @type {any} */ f) => s + f.loc, 0);
  const base = { ms: median(sides.reader.ms), cpu: median(sides.reader.cpu) };
  const row = (/** @type {string} */ name, /** @type {string} */ side, /** @type {number} */ aim) => {
    const ms = median(sides[side].ms);
    const cpu = median(sides[side].cpu);
    const tail = aim ? `   ${(ms / base.ms).toFixed(2)}x wall (aim within ${aim}x) · ${(cpu / base.cpu).toFixed(2)}x CPU` : "";
    return `  ${name.padEnd(36)} ${ms.toFixed(0).padStart(7)} ms wall ${cpu.toFixed(0).padStart(7)} ms CPU${tail}\n`;
  };
  process.stdout.write(
    `${codebase.label}\n` +
      `  files ${scan.files.length} · lines ${loc} · bytes ${bytes} · routes ${scan.routes.length} · matches ${scan.http.length} · edges ${scan.edges.length}\n` +
      `  medians of ${ROUNDS} interleaved rounds; load average ${loadBefore} before, ${load()} after\n` +
      row("git list + read once (baseline)", "reader", 0) +
      row("scan.mjs, first (records written)", "first", AIM_FIRST) +
      row("scan.mjs, next (records kept)", "next", AIM_NEXT),
  );
}

try {
  process.stdout.write(`engine ${ENGINE}; making the codebases in ${root} …\n`);
  if (CASES.includes("generated")) measure(generated());
  if (CASES.includes("real")) measure(real());
} finally {
  rmSync(root, { recursive: true, force: true });
}
