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
