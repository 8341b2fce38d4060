// build.mjs on a generated scan beside a plain reference, in the same run:
// 20,000 files in two repositories, 40 nodes claiming them with 200 globs,
// imports, routes and HTTP calls. Both run as node processes of their own
// (startup included): the reference parses the scan and writes a JSON file
// the size of the graph build.mjs wrote; the target is build.mjs within 3x.
//
//   node bench/vexil_build_bench.mjs
//   VEXIL_BENCH_FILES=2000 node bench/vexil_build_bench.mjs   (a quick run)
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const FILES = Number(process.env.VEXIL_BENCH_FILES ?? 20_000);
const FOLDERS = 100;
const root = mkdtempSync(path.join(tmpdir(), "vexil-build-bench-"));
const map = path.join(root, ".tarvo", "orvix");
mkdirSync(path.join(map, ".cache"), { recursive: true });
execFileSync("git", ["init", "-q", "-b", "main"], { cwd: root });

/** The scan: files with symbols, imports between neighbours, a route in every fifth file, calls to them. */
function scan() {
  const files = [], edges = [], routes = [], http = [], extEdges = [];
  const half = FILES / 2;
  const at = (/** @type {string} */ repo, /** @type {number} */ i) => repo + "/src/m" + (i % FOLDERS) + "/f" + Math.floor(i / FOLDERS) + (repo === "web" ? ".ts" : ".py");
  for (const repo of ["web", "api"]) {
    for (let i = 0; i < half; i++) {
      const p = at(repo, i);
      files.push({ path: p, repo: ".", category: "code", lang: repo === "web" ? "typescript" : "python", loc: 100, bytes: 3000, h: "0123456789ab", sig: "ba9876543210",
        symbols: [{ name: "part" + i, kind: "function", line: 3 }, { name: "helper" + i, kind: "function", line: 40 }] });
      edges.push({ from: p, to: at(repo, (i + 1) % half), names: ["helper" + ((i + 1) % half)] });
      if (repo === "api" && i % 5 === 0) routes.push({ file: p, method: "GET", path: "/api/things" + i + "/:id", line: 10, framework: "fastapi" });
      if (repo === "web") extEdges.push({ from: p, pkg: "npm:react", count: 1 });
    }
  }
  for (let i = 0; i < half; i += 7) {
    const target = (i * 5) % half - ((i * 5) % half) % 5;
    http.push({ from: at("web", i), to: at("api", target), method: "GET", path: "/api/things" + target + "/:id", call: "/api/things" + target + "/1", line: 5, routeLine: 10 });
  }
  return { version: 1, generatedAt: new Date().toISOString(), root, rootName: "bench", repos: [{ path: ".", name: "bench", head: null, branch: "main", remote: null, files: FILES }],
    skipped: [], files, edges, externals: [{ id: "npm:react", eco: "npm", name: "react", imports: half, files: [] }], extEdges, routes, http, hosts: [] };
}

/** 40 nodes: two top parts, 38 below them, each claiming five folders (200 globs). */
function architecture() {
  const nodes = [{ id: "web", label: "Site", kind: "ui", paths: [] }, { id: "api", label: "Server", kind: "service", paths: [] }];
  for (let n = 0; n < 38; n++) {
    const repo = n % 2 ? "api" : "web";
    const paths = [];
    for (let k = 0; k < 5; k++) {
      const folder = (n * 5 + k) % FOLDERS;
      paths.push(k % 2 ? repo + "/src/m" + folder + "/**" : repo + "/src/m" + folder + "/*.{ts,py}");
    }
    nodes.push({ id: repo + ".p" + n, label: "Part " + n, kind: n % 2 ? "service" : "ui", parent: repo, paths });
  }
  nodes.push({ id: "react", label: "React", kind: "external", packages: ["react"] });
  nodes[0].paths = ["web/**"];
  nodes[1].paths = ["api/**"];
  return { project: { name: "Bench", summary: "Generated." }, language: "en", nodes: nodes.slice(0, 40) };
}

writeFileSync(path.join(map, ".cache", "scan.json"), JSON.stringify(scan()));
writeFileSync(path.join(map, "architecture.json"), JSON.stringify(architecture()));

const BUILD = new URL("../resources/node/vexil-engine/scripts/build.mjs", import.meta.url).pathname;
const REFERENCE = `
const { readFileSync, writeFileSync } = require("node:fs");
const scan = JSON.parse(readFileSync(process.argv[1], "utf8"));
const want = Number(process.argv[3]);
const files = scan.files.map((f) => ({ p: f.path, n: "x", r: f.repo, l: f.lang, loc: f.loc, name: f.path, d: "", auto: true, s: (f.symbols || []).map((s) => [s.name, s.kind, s.line, 0]) }));
let text = JSON.stringify({ files, links: scan.edges, routes: scan.routes });
while (text.length < want) text += " ";
writeFileSync(process.argv[2], text.slice(0, Math.max(want, 1)));
`;

/** Wall time of one process, in milliseconds. */
function timed(/** @type {string[]} */ args) {
  const start = process.hrtime.bigint();
  const r = spawnSync(process.execPath, args, { cwd: root, encoding: "utf8", maxBuffer: 1 << 26, env: { ...process.env, VEXIL_AGENT: "", CODEX_THREAD_ID: "", CODEX_SESSION_ID: "" } });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.status !== 0) throw new Error(args.join(" ") + " failed:\n" + r.stdout + r.stderr);
  return ms;
}

if (process.env.VEXIL_BENCH_KEEP) { process.stdout.write(root + "\n"); process.exit(0); }
try {
  const build = timed([BUILD, root, "--no-claude-md"]);
  const size = statSync(path.join(map, "graph.json")).size;
  const reference = timed(["-e", REFERENCE, path.join(map, ".cache", "scan.json"), path.join(root, "reference.json"), String(size)]);
  const ratio = build / reference;
  process.stdout.write(`files ${FILES}, graph.json ${(size / 1024 / 1024).toFixed(1)} MB\n`);
  process.stdout.write(`build.mjs  ${build.toFixed(0)} ms\nreference  ${reference.toFixed(0)} ms\nratio      ${ratio.toFixed(2)}x (target: within 3x)\n`);
  process.exitCode = ratio <= 3 ? 0 : 1;
} finally {
  rmSync(root, { recursive: true, force: true });
}
