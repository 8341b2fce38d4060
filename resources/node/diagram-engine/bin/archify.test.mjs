// @ts-check
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync, readdirSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";

import { fifoAt, zeroAt } from "../../../../tests/fixtures/fifo.mjs";
import { readDiagram, renderHtml, run, layout } from "./archify.mjs";
import { assertProportional, cpuMs } from "../../../../tests/carried/growth.mjs";

const CLI = fileURLToPath(new URL("./archify.mjs", import.meta.url));
const SAMPLE = {
  title: "Shop <core>",
  boxes: [
    { id: "web", label: "Web", note: "pages" },
    { id: "api", label: "API" },
    { id: "db", label: "DB", kind: "store" },
  ],
  arrows: [
    { from: "web", to: "api", label: "REST & JSON" },
    { from: "api", to: "db" },
    { from: "db", to: "web" },
  ],
};

test("descriptions are checked and defaulted", () => {
  const d = readDiagram({ boxes: [{ id: "a" }] });
  assert.deepEqual(d, { title: "Architecture", boxes: [{ id: "a", label: "a", note: "", kind: "service" }], arrows: [] });
  for (const [bad, why] of /** @type {[unknown, RegExp][]} */ ([
    [[], /JSON object/],
    [{ boxes: [] }, /at least one box/],
    [{ boxes: [{ id: "a" }, { id: "a" }] }, /used twice/],
    [{ boxes: [{ id: "a", kind: "cloud" }] }, /kind/],
    [{ boxes: [{ id: "a" }], arrows: [{ from: "a", to: "b" }] }, /unknown box "b"/],
    [{ boxes: [{ id: 3 }] }, /must be a text/],
  ])) {
    assert.throws(() => readDiagram(bad), why);
  }
});

test("layout puts each box below what points at it and survives cycles", () => {
  const at = layout(readDiagram(SAMPLE));
  const y = (/** @type {string} */ id) => at.get(id)?.y ?? -1;
  assert.ok(y("web") < y("api") && y("api") < y("db"));
});

test("the page is standalone and escapes every text", () => {
  const html = renderHtml(readDiagram(SAMPLE));
  assert.match(html, /<svg [^>]*role="img"/);
  assert.match(html, /Shop &#60;core&#62;/);
  assert.match(html, /REST &#38; JSON/);
  assert.doesNotMatch(html, /<script|https?:\/\/(?!www\.w3\.org\/2000\/svg)/);
});

test("each run writes a new sub-folder of .archify; --out writes where asked", () => {
  const project = mkdtempSync(path.join(tmpdir(), "archify-"));
  writeFileSync(path.join(project, "d.json"), JSON.stringify(SAMPLE));
  const now = new Date(Date.UTC(2026, 0, 2, 3, 4, 5));
  const first = run(["d.json", "--project", project], now);
  const second = run(["d.json", "--project", project], now);
  assert.notEqual(path.dirname(first), path.dirname(second));
  assert.equal(path.relative(project, first), path.join(".archify", "20260102-030405Z-shop-core", "shop-core.html"));
  assert.equal(readdirSync(path.join(project, ".archify")).length, 2);
  const out = run(["d.json", "--project", project, "--out", ".tarvo/diagrams/shop"], now);
  assert.equal(path.relative(project, out), path.join(".tarvo", "diagrams", "shop", "shop-core.html"));
  assert.match(readFileSync(out, "utf8"), /<!doctype html>/);
});

test("a link the project carries on the way to the page stops the write; nothing appears where it leads", () => {
  for (const [linked, out] of [[".archify", []], [".tarvo", ["--out", ".tarvo/diagrams/shop"]]]) {
    const project = mkdtempSync(path.join(tmpdir(), "archify-"));
    const outside = mkdtempSync(path.join(tmpdir(), "archify-outside-"));
    writeFileSync(path.join(project, "d.json"), JSON.stringify(SAMPLE));
    symlinkSync(outside, path.join(project, linked));
    assert.throws(() => run(["d.json", "--project", project, ...out]), /is a link or not a folder/, linked);
    assert.deepEqual(readdirSync(outside), [], linked);
  }
});

test("a description that is a FIFO or a link to /dev/zero is refused at once", (t) => {
  const project = mkdtempSync(path.join(tmpdir(), "archify-"));
  fifoAt(t, path.join(project, "fifo.json"));
  zeroAt(path.join(project, "zero.json"));
  for (const name of ["fifo.json", "zero.json"]) {
    assert.throws(() => run([name, "--project", project]), /EINVAL: not a regular file/, name);
  }
});

test("the command line prints the page and fails clearly", () => {
  const project = mkdtempSync(path.join(tmpdir(), "archify-cli-"));
  writeFileSync(path.join(project, "d.json"), JSON.stringify(SAMPLE));
  writeFileSync(path.join(project, "bad.json"), "{");
  const ok = spawnSync(process.execPath, [CLI, "d.json"], { cwd: project, encoding: "utf8" });
  assert.equal(ok.status, 0, ok.stderr);
  const printed = ok.stdout.trim().split("\n").at(-1) ?? "";
  assert.ok(printed.startsWith(path.join(project, ".archify")));
  const bad = spawnSync(process.execPath, [CLI, "bad.json"], { cwd: project, encoding: "utf8" });
  assert.equal(bad.status, 1);
  assert.match(bad.stderr, /^archify: /);
});

test("a description on standard input is read up to the same bound, not whole", () => {
  const project = mkdtempSync(path.join(tmpdir(), "archify-stdin-"));
  const piped = (/** @type {string} */ input) => spawnSync(process.execPath, [CLI, "-"], { cwd: project, input, encoding: "utf8", maxBuffer: 1 << 20 });
  const ok = piped(JSON.stringify(SAMPLE));
  assert.equal(ok.status, 0, ok.stderr);
  // Still a valid description, only past the bound.
  const long = piped(" ".repeat(16 * 1024 * 1024) + JSON.stringify(SAMPLE));
  assert.deepEqual([long.status, long.stderr], [1, "archify: standard input larger than 16777216 bytes\n"]);
});

test("a row of many boxes is laid out in time proportional to them", () => {
  const took = (/** @type {number} */ count) => {
    const d = readDiagram({ boxes: Array.from({ length: count }, (_, i) => ({ id: "b" + i })) });
    const started = cpuMs();
    const at = layout(d);
    const spent = cpuMs() - started;
    assert.equal(at.get("b" + (count - 1))?.y, at.get("b0")?.y);
    return spent;
  };
  assertProportional(took, 2500, 8);
});
