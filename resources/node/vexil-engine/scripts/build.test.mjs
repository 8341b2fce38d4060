// @ts-check
// build.mjs over an architecture.json that is there but cannot be read (a
// FIFO, a folder): the run stops and says so, rather than ask for the file
// to be written as though there were none.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

import { runBuild } from "./build.mjs";
import { assertProportional, cpuMs } from "../../../../tests/carried/growth.mjs";

const SCRIPT = fileURLToPath(new URL("./build.mjs", import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-build-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
Object.assign(process.env, { HOME: scratch, TMPDIR: scratch, GIT_CONFIG_NOSYSTEM: "1" });

test("an architecture.json that cannot be read is named as such, a missing one as missing", () => {
  const outside = path.join(scratch, "outside.json");
  writeFileSync(outside, JSON.stringify({ project: { name: "p" }, nodes: [] }));
  /** @type {[string, ((file: string) => void) | null, RegExp][]} */
  const cases = [
    ["a FIFO", (file) => execFileSync("mkfifo", [file]), /^✗ architecture\.json could not be read/],
    ["a folder", (file) => mkdirSync(file), /^✗ architecture\.json could not be read/],
    // A link a cloned project holds there leads anywhere: never read through.
    ["a link to a JSON object outside the project", (file) => symlinkSync(outside, file),
      /^✗ architecture\.json could not be read/],
    ["nothing", null, /^✗ No architecture file at /],
  ];
  cases.forEach(([what, make, error], i) => {
    const root = path.join(scratch, "p" + i);
    const dir = path.join(root, ".tarvo", "orvix");
    mkdirSync(path.join(dir, ".cache"), { recursive: true });
    writeFileSync(path.join(dir, ".cache", "scan.json"), "{}");
    if (make) make(path.join(dir, "architecture.json"));
    const r = spawnSync(process.execPath, [SCRIPT, root], { encoding: "utf8" });
    assert.equal(r.status, 1, what);
    assert.match(r.stderr, error, what);
  });
});

test("an architecture.json of many errors is reported in time proportional to them", () => {
  const root = path.join(scratch, "errors");
  const dir = path.join(root, ".tarvo", "orvix");
  mkdirSync(path.join(dir, ".cache"), { recursive: true });
  writeFileSync(path.join(dir, ".cache", "scan.json"), "{}");
  const took = (/** @type {number} */ count) => {
    writeFileSync(path.join(dir, "architecture.json"), JSON.stringify({ project: { name: "p" }, nodes: Array(count).fill(1) }));
    const started = cpuMs();
    const res = runBuild({ root });
    const spent = cpuMs() - started;
    assert.equal(res.code, 1);
    assert.equal(res.err.length, count + 1);
    return spent;
  };
  assertProportional(took, 2500, 8);
});

/** A map folder holding an architecture, whose `linked` folder is a link to `outside`. @param {string} linked @param {string} outside */
function linkedMap(linked, outside) {
  const root = path.join(scratch, "linked-" + linked.replace(".", ""));
  const dir = path.join(root, ".tarvo", "orvix");
  mkdirSync(path.join(dir, ".cache"), { recursive: true });
  writeFileSync(path.join(dir, "architecture.json"), JSON.stringify({ project: { name: "p" }, nodes: [{ id: "app", label: "App", kind: "service" }] }));
  writeFileSync(path.join(dir, ".cache", "scan.json"), JSON.stringify({ files: [] }));
  rmSync(path.join(dir, linked), { recursive: true, force: true });
  symlinkSync(outside, path.join(dir, linked));
  return root;
}

test("the map's descriptions are not read through a folder that is a link out of the project", () => {
  const outside = path.join(scratch, "outside-descriptions");
  mkdirSync(outside);
  writeFileSync(path.join(outside, "marker.json"), JSON.stringify({ files: { "MARKER.ts": { name: "Marker", description: "outside" } } }));
  const res = runBuild({ root: linkedMap("descriptions", outside), check: true });
  assert.ok(!JSON.stringify(res).includes("MARKER"), JSON.stringify(res));
});

test("the scan is not read through a .cache that is a link out of the project", () => {
  const outside = path.join(scratch, "outside-cache");
  mkdirSync(outside);
  writeFileSync(path.join(outside, "scan.json"), JSON.stringify({ files: [{ path: "a.ts", repo: ".", category: "code", lang: "ts", loc: 1, bytes: 1 }] }));
  assert.throws(() => runBuild({ root: linkedMap(".cache", outside), check: true }), /No scan at /);
});
