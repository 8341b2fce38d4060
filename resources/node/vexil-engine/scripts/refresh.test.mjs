// @ts-check
// refresh.mjs over a map whose architecture.json does not read as one (cut,
// not UTF-8, of another shape, a FIFO, a link): the run stops and names the
// file, which stays as it was; it is neither written over nor taken for a
// map that is not there.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

import { reconcile, run } from "./refresh.mjs";

const SCRIPT = fileURLToPath(new URL("./refresh.mjs", import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-refresh-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
Object.assign(process.env, { HOME: scratch, TMPDIR: scratch, GIT_CONFIG_NOSYSTEM: "1" });

test("an architecture.json that is cut, a list, a text, not UTF-8, a FIFO or a link stops the run and is left as it is", () => {
  // A link a cloned project holds there leads anywhere: what it leads to is
  // never read, let alone written back into the project.
  const outside = path.join(scratch, "outside.json");
  writeFileSync(outside, '{"auths": {"registry": "secret"}}');
  /** @type {[string, (file: string) => void, string | null][]} */
  const cases = [
    ["cut", (file) => writeFileSync(file, '{"project": {"name": "x"'), '{"project": {"name": "x"'],
    ["a list", (file) => writeFileSync(file, '[{"project": {"name": "x"}}]'), '[{"project": {"name": "x"}}]'],
    ["a text", (file) => writeFileSync(file, '"x"'), '"x"'],
    ["not UTF-8", (file) => writeFileSync(file, Buffer.from('{"project": {"name": "caf\xe9"}}', "latin1")), '{"project": {"name": "caf\xe9"}}'],
    ["a FIFO", (file) => execFileSync("mkfifo", [file]), null],
    ["a link to a JSON object outside the project", (file) => symlinkSync(outside, file), '{"auths": {"registry": "secret"}}'],
  ];
  cases.forEach(([what, make, bytes], i) => {
    const root = path.join(scratch, "p" + i);
    const dir = path.join(root, ".tarvo", "orvix");
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, "graph.json"), JSON.stringify({ meta: { language: "en" }, files: [], routes: [] }));
    const file = path.join(dir, "architecture.json");
    make(file);
    const r = spawnSync(process.execPath, [SCRIPT, root], { encoding: "utf8" });
    assert.equal(r.status, 1, what + ": " + r.stdout);
    assert.match(r.stderr, /architecture\.json/, what);
    if (bytes === null) assert.ok(lstatSync(file).isFIFO(), what);
    else assert.equal(readFileSync(file, "latin1"), bytes, what);
    if (what.startsWith("a link")) assert.ok(lstatSync(file).isSymbolicLink(), what);
  });
});

test("a descriptions file that is a link is left as it is, never read and written back", () => {
  const dir = path.join(scratch, "linked-descriptions");
  mkdirSync(dir, { recursive: true });
  const outside = path.join(scratch, "outside-descriptions.json");
  const text = JSON.stringify({ files: { "a.js": { name: "A", description: "a" } }, secret: "kept" });
  writeFileSync(outside, text);
  const file = path.join(dir, "linked.json");
  symlinkSync(outside, file);
  const none = { added: [], moved: [], deleted: [], edited: [], sigChanged: new Set(), routes: { new: [], moved: [], removed: [] } };
  assert.deepEqual(reconcile(dir, none, () => ""), { carried: 0, removed: 0, flagged: 0 });
  assert.ok(lstatSync(file).isSymbolicLink());
  assert.equal(readFileSync(outside, "utf8"), text);
});

test("a map without an architecture.json is no map to refresh", () => {
  const root = path.join(scratch, "none");
  mkdirSync(path.join(root, ".tarvo", "orvix"), { recursive: true });
  writeFileSync(path.join(root, ".tarvo", "orvix", "graph.json"), "{}");
  const r = spawnSync(process.execPath, [SCRIPT, root], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^No existing map here/);
});

test("a script whose output passes the bound fails with its own line, never its cut output", () => {
  const dir = mkdtempSync(path.join(scratch, "flood-"));
  writeFileSync(path.join(dir, "flood.mjs"), 'process.stdout.write("BUILD  ok\\n" + "x".repeat(2 * 1024 * 1024));\n');
  const r = run("flood.mjs", scratch, [], { scripts: dir, maxBuffer: 1024 * 1024 });
  assert.deepEqual(r, { ok: false, out: "✗ flood.mjs: its output passed 1 MiB; the run was stopped.\n" });
});
