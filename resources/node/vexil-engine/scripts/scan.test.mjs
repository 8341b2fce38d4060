// @ts-check
// The scan script end to end on small codebases written into temporary git
// repositories: size limits, NUL files, fingerprints, scan.json, the summary,
// --out and the map-folder conflict.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";

import { CONFLICT_TEXT } from "./lib/common.mjs";
import { countLinesChunked, countLoc, scanCodebase } from "./scan.mjs";

const SCRIPT = fileURLToPath(new URL("./scan.mjs", import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-scan-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const home = path.join(scratch, "home");
mkdirSync(home);
Object.assign(process.env, {
  HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Test", GIT_AUTHOR_EMAIL: "test@localhost", GIT_COMMITTER_NAME: "Test", GIT_COMMITTER_EMAIL: "test@localhost",
});
let counter = 0;
/** A repository with the files given, committed. @param {Record<string, string | Buffer>} files */
function repo(files) {
  const dir = path.join(scratch, "r" + counter++);
  mkdirSync(dir, { recursive: true });
  execFileSync("git", ["init", "-q", "-b", "main"], { cwd: dir });
  for (const [p, body] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dir, p)), { recursive: true });
    writeFileSync(path.join(dir, p), body);
  }
  execFileSync("git", ["add", "-A"], { cwd: dir });
  execFileSync("git", ["commit", "-qm", "start"], { cwd: dir });
  return dir;
}
const run = (/** @type {string[]} */ args, /** @type {string} */ cwd) => spawnSync(process.execPath, [SCRIPT, ...args], { cwd, encoding: "utf8" });

describe("line counting", () => {
  const cases = [["", 0], ["a", 1], ["a\n", 1], ["a\n\n  \n\tb\r\n", 2], ["\n\n", 0]];
  for (const [text, n] of cases) test(JSON.stringify(text), () => assert.equal(countLoc(String(text)), n));
  test("large files are counted in chunks: line feeds, plus one without a final line feed", () => {
    const dir = path.join(scratch, "lines");
    mkdirSync(dir);
    writeFileSync(path.join(dir, "a"), "x\n".repeat(700_000) + "tail");
    writeFileSync(path.join(dir, "b"), "x\n".repeat(3));
    assert.equal(countLinesChunked(path.join(dir, "a")), 700_001);
    assert.equal(countLinesChunked(path.join(dir, "b")), 3);
  });
});

test("exactly 2,048 KB is read; one byte more is tooLarge with its lines counted; one NUL makes an asset", async () => {
  const limit = 2048 * 1024;
  const body = (/** @type {number} */ n) => ("// line\n".repeat(Math.ceil(n / 8))).slice(0, n);
  const dir = repo({ "exact.js": body(limit), "over.js": body(limit + 1), "bin.ts": "const a = 1;\0\n", "small.py": "def f():\n\n    pass\n" });
  const { scan } = await scanCodebase(dir);
  const by = Object.fromEntries(scan.files.map((f) => [f.path, f]));
  assert.equal(by["exact.js"].tooLarge, undefined);
  assert.equal(by["exact.js"].loc, limit / 8);
  assert.equal(by["over.js"].tooLarge, true);
  assert.equal(by["over.js"].loc, limit / 8 + 1);
  assert.equal(by["over.js"].bytes, limit + 1);
  assert.deepEqual([by["bin.ts"].category, by["bin.ts"].lang], ["asset", null]);
  assert.deepEqual([by["small.py"].category, by["small.py"].lang, by["small.py"].loc], ["code", "python", 2]);
});

test("fingerprints: an edit inside a body changes h but not sig; a new export changes both", async () => {
  const a = (await scanCodebase(repo({ "m.ts": "/** Adds things for the cart page. */\nexport function add(a, b) { return a + b; }\n" }))).scan.files[0];
  const b = (await scanCodebase(repo({ "m.ts": "/** Adds things for the cart page. */\nexport function add(a, b) { return b + a; }\n" }))).scan.files[0];
  const c = (await scanCodebase(repo({ "m.ts": "/** Adds things for the cart page. */\nexport function add(a, b) { return b + a; }\nexport const x = 1;\n" }))).scan.files[0];
  assert.match(a.h ?? "", /^[0-9a-f]{12}$/);
  assert.notEqual(a.h, b.h);
  assert.equal(a.sig, b.sig);
  assert.notEqual(b.sig, c.sig);
  assert.equal(a.doc, "Adds things for the cart page.");
});

test("scan.json holds every field, and the summary prints its blocks in order", () => {
  const dir = repo({ "src/index.ts": 'import { x } from "./x";\nfetch("https://api.stripe.com/v1/charges");\n', "src/x.ts": "export const x = 1;\n", "README.md": "# hi\n" });
  const r = run(["."], dir);
  assert.equal(r.status, 0, r.stderr);
  const scan = JSON.parse(readFileSync(path.join(dir, ".tarvo/orvix/.cache/scan.json"), "utf8"));
  assert.deepEqual(Object.keys(scan), ["version", "generatedAt", "root", "rootName", "repos", "skipped", "files", "edges", "externals", "extEdges", "routes", "http", "hosts"]);
  assert.deepEqual(Object.keys(scan.repos[0]), ["path", "name", "head", "branch", "remote", "files"]);
  assert.deepEqual(scan.hosts, [{ from: "src/index.ts", host: "api.stripe.com", line: 2 }]);
  assert.equal(readFileSync(path.join(dir, ".tarvo/orvix/.gitignore"), "utf8").split("\n")[1], "*");
  const order = ["REPOS", "FILES", "CODE ", "CODE TREE", "ENTRYPOINT / DEPLOY CANDIDATES", "IMPORT EDGES", "HTTP", "EXTERNAL HOSTS", "NEXT"];
  const at = order.map((h) => r.stdout.indexOf("\n" + h));
  assert.ok(at.every((x, i) => x > 0 && (i === 0 || x > at[i - 1])), r.stdout);
});

test("--out writes only the file given", () => {
  const dir = repo({ "a.py": "x = 1\n" });
  const r = run([".", "--out", "out/scan.json"], dir);
  assert.equal(r.status, 0, r.stderr);
  assert.ok(existsSync(path.join(dir, "out/scan.json")));
  assert.ok(!existsSync(path.join(dir, ".tarvo")));
});

test("a conflicting .tarvo/orvix stops the scan with the conflict text and exit 1", () => {
  const dir = repo({ "a.py": "x = 1\n", ".tarvo/orvix/notes.txt": "mine\n" });
  const r = run([dir], scratch);
  assert.equal(r.status, 1);
  assert.equal(r.stderr, "✗ " + CONFLICT_TEXT + "\n");
  assert.equal(r.stdout, "");
});

test("a root that is not a folder and a bad size limit end with the ✗ line", () => {
  assert.match(run([path.join(scratch, "missing")], scratch).stderr, /^✗ Not a folder: /);
  assert.match(run([scratch, "--max-file-kb", "zero"], scratch).stderr, /^✗ --max-file-kb needs a positive number/);
});
