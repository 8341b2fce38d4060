// @ts-check
// Fuzz driver of the architecture check: any architecture.json (mutated as
// text and as JSON values) against a fixed scan either fails with "✗ " lines
// and exit 1, writing nothing, or builds; it never throws anything else. A
// build writes the map's files, and its graph.json holds each scanned file
// at most once, owned by a node it declares (or "unassigned"), nodes with
// distinct ids and known parents whose counts are those of their files and
// their children's, links between known ends, and the counts it reports.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { runBuild } from "../../resources/node/vexil-engine/scripts/build.mjs";
import { ScriptError } from "../../resources/node/vexil-engine/scripts/lib/common.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const root = mkdtempSync(path.join(tmpdir(), "vexil-fuzz-arch-"));
after(() => rmSync(root, { recursive: true, force: true }));
const map = path.join(root, ".tarvo", "orvix");
mkdirSync(path.join(map, ".cache"), { recursive: true });
const code = (/** @type {string} */ p) => ({ path: p, repo: ".", category: "code", lang: "typescript", loc: 5, bytes: 50 });
const scan = {
  version: 1, root, rootName: "shop", repos: [{ path: ".", name: "shop" }], skipped: [],
  files: [code("api/app.js"), code("api/routes/orders.js"), code("web/src/api.ts"), code("web/src/cart/Cart.tsx"), code("web/src/main.tsx"), code("[id]/x.ts"), { path: "README.md", repo: ".", category: "docs", loc: 2, bytes: 9 }],
  edges: [{ from: "web/src/main.tsx", to: "web/src/cart/Cart.tsx", names: ["Cart"] }], externals: [{ id: "npm:stripe", eco: "npm", name: "stripe" }],
  extEdges: [{ from: "api/routes/orders.js", pkg: "npm:stripe", count: 1 }], routes: [{ file: "api/routes/orders.js", method: "POST", path: "/orders", line: 3 }],
  http: [{ from: "web/src/api.ts", to: "api/routes/orders.js", method: "POST", path: "/orders", call: "/orders", line: 2 }], hosts: [],
};
writeFileSync(path.join(map, ".cache", "scan.json"), JSON.stringify(scan));
const scanned = new Map(scan.files.map((f) => [f.path, f]));

const VALUES = [null, true, 0, -1, "", "x", "servise", "api", "web", "unassigned", "a/b", [], [""], ["**"], {}, { node: "web" }, "{a,b}", "[", "\u2028", 1e309];
/** One random change somewhere in a JSON value. */
function mutateValue(/** @type {any} */ v, /** @type {() => number} */ rnd, depth = 0) {
  if (typeof v !== "object" || v === null || depth > 5 || rnd() < 0.15) return VALUES[Math.floor(rnd() * VALUES.length)];
  const copy = Array.isArray(v) ? [...v] : { ...v };
  const keys = Object.keys(copy);
  if (!keys.length) return copy;
  const k = keys[Math.floor(rnd() * keys.length)];
  const roll = rnd();
  if (roll < 0.1) delete copy[k];
  else if (roll < 0.2 && Array.isArray(copy)) copy.push(structuredClone(copy[Number(k)]));
  else copy[k] = mutateValue(copy[k], rnd, depth + 1);
  return copy;
}

/** What a build wrote: the map's files and a graph.json that agrees with itself, the scan and the report. */
function checkWritten(/** @type {string[]} */ out) {
  for (const file of ["graph.json", "index.html", "query.mjs", "serve.mjs"]) assert.ok(existsSync(path.join(map, file)), file);
  const graph = JSON.parse(readFileSync(path.join(map, "graph.json"), "utf8"));
  assert.equal(graph.schema, "vexil/graph@1");
  /** @type {Map<string, any>} */
  const nodes = new Map();
  for (const n of graph.nodes) {
    assert.equal(typeof n.id, "string");
    assert.ok(!nodes.has(n.id), "node " + n.id + " twice");
    nodes.set(n.id, n);
  }
  for (const n of graph.nodes) assert.ok(n.parent === null || nodes.has(n.parent), "node " + n.id + " has an unknown parent");
  const paths = new Set();
  let loc = 0;
  /** @type {Map<string, number>} */
  const owned = new Map();
  for (const f of graph.files) {
    assert.ok(scanned.has(f.p) && !paths.has(f.p), "file " + f.p);
    paths.add(f.p);
    assert.equal(f.loc, scanned.get(f.p)?.loc);
    assert.ok(nodes.has(f.n), "file " + f.p + " owned by unknown node " + f.n);
    loc += f.loc;
    // The file counts for its node and every ancestor, each once.
    const seen = new Set();
    for (let id = f.n; id !== null && !seen.has(id); id = nodes.get(id)?.parent ?? null) {
      seen.add(id);
      owned.set(id, (owned.get(id) ?? 0) + 1);
    }
  }
  for (const n of graph.nodes) assert.equal(n.stats.files, owned.get(n.id) ?? 0, "files of node " + n.id);
  const unassigned = graph.files.filter((/** @type {any} */ f) => f.n === "unassigned").length;
  assert.equal(nodes.has("unassigned"), unassigned > 0);
  assert.deepEqual(graph.meta.counts, { files: graph.files.length, loc, unassigned });
  for (const l of graph.links) {
    assert.notEqual(l.a, l.b);
    for (const end of [l.a, l.b]) {
      const known = end.startsWith("f:") ? paths.has(end.slice(2)) : end.startsWith("n:") && nodes.has(end.slice(2));
      assert.ok(known, "link end " + end);
    }
  }
  assert.ok(out.some((l) => l.startsWith("ASSIGNMENT  " + graph.files.length + " files")), out.join("\n"));
  assert.ok(out.some((l) => l.startsWith("✓ wrote ")), out.join("\n"));
}

/** One architecture file through the build: a clean failure or a build, nothing else. */
function check(/** @type {string} */ text, /** @type {boolean} */ write) {
  writeFileSync(path.join(map, "architecture.json"), text);
  rmSync(path.join(map, "graph.json"), { force: true });
  let res;
  try {
    res = runBuild({ root, check: !write, noClaudeMd: true, env: {} });
  } catch (e) {
    assert.ok(e instanceof ScriptError, String(e instanceof Error ? e.stack : e));
    assert.equal(existsSync(path.join(map, "graph.json")), false);
    return "fail";
  }
  if (res.code === 1) {
    assert.ok(res.err.length > 1 && res.err.every((l) => l.startsWith("✗ ") || l.startsWith("  - ")), res.err.join("\n"));
    assert.equal(existsSync(path.join(map, "graph.json")), false);
    return "fail";
  }
  assert.equal(res.code, 0);
  assert.equal(existsSync(path.join(map, "graph.json")), write);
  if (write) checkWritten(res.out);
  return "ok";
}

test("mutated architecture files fail cleanly or build", () => {
  const rnd = random(2024);
  const seeds = corpus("vexil_architecture_check");
  const seen = { ok: 0, fail: 0 };
  for (const s of seeds) seen[check(s.text, true)]++;
  for (let i = 0; i < RUNS * 4; i++) {
    const s = seeds[Math.floor(rnd() * seeds.length)];
    let text;
    if (rnd() < 0.3) {
      text = s.text;
      for (let m = 1 + Math.floor(rnd() * 3); m > 0; m--) text = mutate(text, rnd);
    } else {
      let v = JSON.parse(s.text);
      for (let m = 1 + Math.floor(rnd() * 4); m > 0; m--) v = mutateValue(v, rnd);
      text = JSON.stringify(v) ?? "null";
    }
    seen[check(text, i % 25 === 0)]++;
  }
  assert.ok(seen.ok > 0 && seen.fail > 0, JSON.stringify(seen));
});
