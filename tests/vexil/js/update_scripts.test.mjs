// @ts-check
// describe.mjs, refresh.mjs and recent.mjs on small codebases in temporary
// git repositories, scanned and built by the real scripts.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { fifoAt } from "../../fixtures/fifo.mjs";
import { ENGINE } from "./helpers.mjs";
import { scratch } from "./mapserver.mjs";

/** @param {string} script @param {string} root @param {string[]} [args] */
function run(script, root, args = []) {
  const r = spawnSync(process.execPath, [path.join(ENGINE, "scripts", script), root, ...args], { cwd: root, encoding: "utf8", env: { ...process.env, VEXIL_AGENT: "" } });
  return { code: r.status, out: r.stdout, err: r.stderr };
}
const sh = (/** @type {string} */ cwd, /** @type {string[]} */ args) => execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, GIT_AUTHOR_NAME: "T", GIT_AUTHOR_EMAIL: "t@x", GIT_COMMITTER_NAME: "T", GIT_COMMITTER_EMAIL: "t@x" } });
let n = 0;
/** A committed repository with the files, an architecture of one part per top folder, scanned and built. @param {Record<string, string>} files */
function mapped(files) {
  const root = path.join(scratch, "u" + n++);
  for (const [p, body] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, p)), { recursive: true });
    writeFileSync(path.join(root, p), body);
  }
  sh(root, ["init", "-q", "-b", "main"]);
  sh(root, ["add", "-A"]);
  sh(root, ["commit", "-qm", "one"]);
  const dir = path.join(root, ".tarvo", "orvix");
  mkdirSync(dir, { recursive: true });
  const tops = [...new Set(Object.keys(files).map((p) => p.split("/")[0]))];
  writeFileSync(path.join(dir, "architecture.json"), JSON.stringify({ project: { name: "Shop" }, language: "en", nodes: tops.map((t) => ({ id: t, label: t, kind: "library", paths: [t + "/**"], summary: "The " + t + "." })) }));
  assert.equal(run("scan.mjs", root).code, 0);
  const b = run("build.mjs", root, ["--no-claude-md"]);
  assert.equal(b.code, 0, b.err + b.out);
  return { root, dir };
}
const json = (/** @type {string} */ f) => JSON.parse(readFileSync(f, "utf8"));

test("describe: 85 undescribed files of one part give three worksheets of 40, 40 and 5", () => {
  const files = Object.fromEntries(Array.from({ length: 85 }, (_, i) => ["core/m" + String(i).padStart(2, "0") + ".js", "export const v" + i + " = " + i + ";\n"]));
  const { root, dir } = mapped(files);
  const r = run("describe.mjs", root);
  assert.equal(r.code, 0, r.err);
  assert.deepEqual(readdirSync(path.join(dir, ".cache", "worksheets")).sort(), ["core--1.md", "core--2.md", "core--3.md"]);
  const sizes = ["core--1", "core--2", "core--3"].map((k) => Object.keys(json(path.join(dir, "descriptions", k + ".json")).files).length);
  assert.deepEqual(sizes, [40, 40, 5]);
  assert.match(r.out, /core--3 {2}5 files, 0 routes/);
  const sheet = readFileSync(path.join(dir, ".cache", "worksheets", "core--1.md"), "utf8");
  assert.match(sheet, /^# Worksheet core--1: core\n/);
  assert.match(sheet, /## core\/m00\.js\n- 1 lines of code, javascript/);
  assert.equal(json(path.join(dir, "descriptions", "core--1.json")).routes, undefined);
});

test("describe: nothing to do once every file is described", () => {
  const { root, dir } = mapped({ "core/a.js": "export const a = 1;\n" });
  mkdirSync(path.join(dir, "descriptions"), { recursive: true });
  writeFileSync(path.join(dir, "descriptions", "core.json"), JSON.stringify({ files: { "core/a.js": { name: "The a", description: "Holds a." } } }));
  assert.equal(run("build.mjs", root, ["--no-claude-md"]).code, 0);
  assert.equal(run("describe.mjs", root).out, "✓ Every file and route already has a description. Use --all to regenerate worksheets for everything.\n");
});

// What the agent wrote in a shape the build refuses is the agent's to mend:
// never read as holding no entries, rewritten or deleted.
const WRONG_SHAPES = [
  ['[{"files":{"core/a.js":{"name":"Adder","description":"Adds."}}}]', "must hold one JSON object with files and routes"],
  ["null", "must hold one JSON object with files and routes"],
  ['{"files":[{"path":"core/a.js","name":"Adder"}]}', "files must be an object"],
  ['{"files":"core/a.js"}', "files must be an object"],
  ['{"files":5}', "files must be an object"],
  ['{"files":null}', "files must be an object"],
  ['{"files":{"core/a.js":{"name":"Adder","description":"Adds."}},"routes":[]}', "routes must be an object"],
];

test("describe: a descriptions file that is a FIFO or of the wrong shape fails the run and is left as it is", (t) => {
  const { root, dir } = mapped({ "core/a.js": "export const a = 1;\n" });
  const file = path.join(dir, "descriptions", "core.json");
  mkdirSync(path.dirname(file), { recursive: true });
  for (const [body, problem] of WRONG_SHAPES) {
    writeFileSync(file, body);
    const r = run("describe.mjs", root);
    assert.deepEqual([r.code, r.err], [1, "✗ descriptions/core.json " + problem + "; fix it before running describe.mjs again\n"], body);
    assert.equal(readFileSync(file, "utf8"), body);
  }
  rmSync(file);
  fifoAt(t, file);
  const r = run("describe.mjs", root);
  assert.equal(r.code, 1);
  assert.match(r.err, /^✗ descriptions\/core\.json could not be read \(EINVAL: not a regular file, read '.*'\); fix it before running describe\.mjs again\n$/);
  assert.ok(lstatSync(file).isFIFO());
});

// Read with U+FFFD in place of bytes that are not UTF-8 (a name typed in
// Latin-1), a descriptions file written back would lose them.
const NOT_UTF8 = Buffer.from('{"files":{"core/a.js":{"name":"caf\xe9","description":""}}}', "latin1");

test("describe: a descriptions file that is not UTF-8 fails the run and is left byte for byte", () => {
  const { root, dir } = mapped({ "core/a.js": "export const a = 1;\n" });
  const file = path.join(dir, "descriptions", "core.json");
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, NOT_UTF8);
  const r = run("describe.mjs", root);
  assert.deepEqual([r.code, r.err], [1, "✗ descriptions/core.json is not UTF-8; fix it before running describe.mjs again\n"]);
  assert.ok(readFileSync(file).equals(NOT_UTF8));
});

test("refresh: a descriptions file that is not UTF-8 is neither rewritten nor deleted", () => {
  const { root, dir } = mapped({ "core/a.js": "export const a = 1;\n", "core/b.js": "export const b = 2;\n" });
  const file = path.join(dir, "descriptions", "core.json");
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, NOT_UTF8);
  rmSync(path.join(root, "core", "b.js"));
  run("refresh.mjs", root);
  assert.ok(readFileSync(file).equals(NOT_UTF8));
});

test("refresh: a descriptions file of the wrong shape is neither rewritten nor deleted", () => {
  const { root, dir } = mapped({ "core/a.js": "export const a = 1;\n", "core/b.js": "export const b = 2;\n" });
  mkdirSync(path.join(dir, "descriptions"), { recursive: true });
  const names = WRONG_SHAPES.map((_, i) => path.join(dir, "descriptions", "w" + i + ".json"));
  WRONG_SHAPES.forEach(([body], i) => writeFileSync(names[i], body));
  rmSync(path.join(root, "core", "b.js"));
  run("refresh.mjs", root);
  WRONG_SHAPES.forEach(([body], i) => assert.equal(existsSync(names[i]) && readFileSync(names[i], "utf8"), body, body));
});

test("refresh: a moved file keeps its description without review; changed exports are flagged; recent lists the changes", () => {
  const { root, dir } = mapped({ "core/a.js": "/** Adds. */\nexport function add(x, y) { return x + y; }\n", "core/b.js": "export function sub(x, y) { return x - y; }\n" });
  mkdirSync(path.join(dir, "descriptions"), { recursive: true });
  writeFileSync(path.join(dir, "descriptions", "core.json"), JSON.stringify({ files: { "core/a.js": { name: "Adder", description: "Adds numbers." }, "core/b.js": { name: "Subtracter", description: "Subtracts numbers." } } }));
  assert.equal(run("build.mjs", root, ["--no-claude-md"]).code, 0);
  mkdirSync(path.join(root, "core", "math"));
  renameSync(path.join(root, "core", "a.js"), path.join(root, "core", "math", "a.js"));
  writeFileSync(path.join(root, "core", "b.js"), "export function sub(x, y) { return x - y; }\nexport function neg(x) { return -x; }\n");
  const r = run("refresh.mjs", root);
  assert.equal(r.code, 0, r.err + r.out);
  const d = json(path.join(dir, "descriptions", "core.json")).files;
  assert.deepEqual(d["core/math/a.js"], { name: "Adder", description: "Adds numbers." });
  assert.equal(d["core/a.js"], undefined);
  assert.equal(d["core/b.js"].review, "new exports: neg");
  const changes = json(path.join(dir, ".cache", "changes.json"));
  assert.deepEqual(changes.files.moved, [{ from: "core/a.js", to: "core/math/a.js" }]);
  assert.deepEqual(changes.files.edited, ["core/b.js"]);
  assert.match(r.out, /FILES {2}2 included: 0 new, 1 edited, 1 moved, 0 deleted/);
  assert.match(r.out, /DESCRIPTIONS {2}1 carried over, 0 removed, 1 flagged for review/);
  assert.match(r.out, /NEXT\n {2}1\. /);
  const facts = run("recent.mjs", root);
  assert.equal(facts.code, 0, facts.err);
  assert.match(facts.out, /^RECENT WORK FACTS for Shop\n/);
  assert.match(facts.out, /moved files \(1\)\n {4}core\/a\.js → core\/math\/a\.js {2}→ f:core\/math\/a\.js "Adder" in core/);
  assert.match(facts.out, /edited files \(1\)\n {4}core\/b\.js {2}→ f:core\/b\.js/);
  assert.match(facts.out, /uncommitted \(3\)/);
});

test("refresh and recent without a map", () => {
  const root = path.join(scratch, "nomap");
  mkdirSync(root, { recursive: true });
  assert.equal(run("refresh.mjs", root).out, "No existing map here (.tarvo/orvix/graph.json + architecture.json). Do a full run instead.\n");
  const r = run("recent.mjs", root);
  assert.deepEqual([r.code, r.err], [1, "✗ No .tarvo/orvix/graph.json. Run build.mjs first.\n"]);
  assert.equal(run("describe.mjs", root).err, "✗ No .tarvo/orvix/graph.json. Run build.mjs first.\n");
  assert.equal(existsSync(path.join(root, ".tarvo")), false);
});
