// @ts-check
// describe.mjs over a map of many files: the worksheets' lines of the parts
// each file uses and is used by cost time in proportion to the map.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { describe, plan } from "./describe.mjs";
import { assertProportional, cpuMs } from "../../../../tests/carried/growth.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-describe-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

/** A root whose graph.json holds `count` files needing descriptions, in four parts, each linked to the next. @param {string} name @param {number} count */
function mapOf(name, count) {
  const root = path.join(scratch, name);
  mkdirSync(path.join(root, ".tarvo", "orvix"), { recursive: true });
  const files = Array.from({ length: count }, (_, i) => ({ p: "src/f" + i + ".js", n: "p" + (i % 4), auto: true, loc: 1 }));
  const links = files.map((f, i) => ({ a: "f:" + f.p, b: "f:" + files[(i + 1) % count].p, w: 1 }));
  writeFileSync(path.join(root, ".tarvo", "orvix", "graph.json"), JSON.stringify({ nodes: [], files, routes: [], links }));
  return root;
}

test("a worksheet names the parts each file uses and is used by", () => {
  const root = mapOf("small", 8);
  describe(root);
  const sheet = readFileSync(path.join(root, ".tarvo", "orvix", ".cache", "worksheets", "p1.md"), "utf8");
  assert.match(sheet, /## src\/f1\.js\n- 1 lines of code, unknown\n- uses: p2 ×1\n- used by: p0 ×1\n/);
});

test("a graph.json that is a link is no map: what it leads to is never drawn into worksheets", () => {
  const root = mapOf("linked", 8);
  const graph = path.join(root, ".tarvo", "orvix", "graph.json");
  const outside = path.join(scratch, "outside-graph.json");
  renameSync(graph, outside);
  symlinkSync(outside, graph);
  assert.throws(() => describe(root), /No \.tarvo\/orvix\/graph\.json/);
  assert.equal(existsSync(path.join(root, ".tarvo", "orvix", ".cache", "worksheets")), false);
});

test("a map of many files costs time in proportion to them", () => {
  const took = (/** @type {string} */ name, /** @type {number} */ count) => {
    const root = mapOf(name, count);
    const started = cpuMs();
    describe(root);
    return cpuMs() - started;
  };
  const small = Math.min(took("a", 1000), took("b", 1000), took("c", 1000));
  const large = took("d", 8000);
  assert.ok(large < 16 * small + 250, small.toFixed(0) + " ms, eightfold " + large.toFixed(0) + " ms");
});

test("planning many files of one part and many routes of one file costs time in proportion to them", () => {
  const took = (/** @type {number} */ count) => {
    const files = Array.from({ length: count }, (_, i) => ({ p: "src/f" + i + ".js", n: "p", auto: true }));
    const routes = Array.from({ length: count }, (_, i) => ({ f: "src/f0.js", m: "GET", p: "/r" + i }));
    const started = cpuMs();
    const sheets = plan({ files, routes, links: [] }, { all: false, maxFiles: 40 });
    const took = cpuMs() - started;
    assert.equal(sheets.reduce((n, s) => n + s.items.length, 0), count);
    return took;
  };
  assertProportional(took, 2500, 8);
});
