// @ts-check
// The scan script end to end on small codebases written into temporary git
// repositories: size limits, NUL files, fingerprints, scan.json, the summary,
// --out and the map-folder conflict; the same map with and without the
// worker pool and the kept records, through edits; the kept records trusted
// only as written.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, symlinkSync, unlinkSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { serialize } from "node:v8";
import { after, describe, test } from "node:test";

import { CONFLICT_TEXT } from "./lib/common.mjs";
import { boundFolder, engineFingerprint, loadRecords, recordsFileFor, recordsFolder, saveRecords } from "./lib/scanCache.mjs";
import { fileKey } from "./lib/scanFile.mjs";
import { countLinesChunked, countLoc, folderAt, scanCodebase } from "./scan.mjs";
import { cpuMs } from "../../../../tests/carried/growth.mjs";

const SCRIPT = fileURLToPath(new URL("./scan.mjs", import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-scan-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const home = path.join(scratch, "home");
mkdirSync(home);
// The application's cache root, where the scripts keep their records.
const temporary = path.join(scratch, "tmp");
mkdirSync(temporary);
Object.assign(process.env, {
  TMPDIR: temporary, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), GIT_CONFIG_NOSYSTEM: "1",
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
/** A new records file outside every repository. */
const recordsPath = () => path.join(scratch, "records-" + counter++);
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

test("a link's folder in the summary: the path's folders up to the depth, as splitting and joining them gives", () => {
  const bySplit = (/** @type {string} */ p, /** @type {number} */ depth) => {
    const segs = p.split("/").slice(0, -1).slice(0, depth);
    return segs.length ? segs.join("/") : ".";
  };
  for (const p of ["f.ts", "a/f.ts", "a/b/c/d/e/f.ts", "a/b/c/", "/f", "a//b/f", "//", ""]) {
    for (const depth of [0, 1, 3, 4, 9]) assert.equal(folderAt(p, depth), bySplit(p, depth), p + " " + depth);
  }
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

test("a committed link inside the map folder: the scan and the worksheets stop there, nothing written or removed where it leads", () => {
  for (const script of ["scan.mjs", "describe.mjs"]) {
    const dir = repo({ "a.py": "x = 1\n", ".tarvo/orvix/graph.json": "{}\n" });
    const outside = path.join(scratch, "outside-" + counter++);
    mkdirSync(path.join(outside, "worksheets"), { recursive: true });
    writeFileSync(path.join(outside, "worksheets", "mine.md"), "mine\n");
    symlinkSync(outside, path.join(dir, ".tarvo/orvix/.cache"));
    const r = spawnSync(process.execPath, [fileURLToPath(new URL("./" + script, import.meta.url)), dir], { encoding: "utf8" });
    assert.equal(r.status, 1, script + ": " + r.stderr);
    assert.equal(r.stderr, "✗ .tarvo/orvix/.cache is a link or not a folder: nothing is written through it\n", script);
    assert.deepEqual(readdirSync(outside), ["worksheets"], script);
    assert.deepEqual(readdirSync(path.join(outside, "worksheets")), ["mine.md"], script);
  }
});

test("a listed file beneath a folder since swapped for a link is not read; a root reached through a link still is", async () => {
  // Git lists what its index holds, even beneath a folder that is now a link out of the codebase.
  const dir = repo({ "lib/a.js": "export function inside() {}\n", "b.js": "export const b = 1;\n" });
  const outside = path.join(scratch, "outside-" + counter++);
  mkdirSync(outside);
  writeFileSync(path.join(outside, "a.js"), "export function outsideSecret() {}\n");
  rmSync(path.join(dir, "lib"), { recursive: true });
  symlinkSync(outside, path.join(dir, "lib"));
  const alias = path.join(scratch, "alias-" + counter++);
  symlinkSync(dir, alias);
  for (const root of [dir, alias]) {
    const { scan } = await scanCodebase(root, { cacheFile: null });
    assert.deepEqual(scan.files.map((f) => [f.path, f.symbols?.map((x) => x.name)]), [["b.js", ["b"]]], root);
  }
});

test("a configuration file named from another, beneath a folder that is a link out of the codebase, is not read", async () => {
  // tsconfig.json extends a file through `conf`, a link the repository carries: the paths that file sets stay outside.
  const dir = repo({ "tsconfig.json": '{ "extends": "./conf/base.json" }\n', "src/a.ts": 'import { b } from "@out/b";\nexport const a = b;\n', "src/b.ts": "export const b = 1;\n" });
  const outside = path.join(scratch, "outside-" + counter++);
  mkdirSync(outside);
  writeFileSync(path.join(outside, "base.json"), '{ "compilerOptions": { "paths": { "@out/*": ["../src/*"] } } }\n');
  symlinkSync(outside, path.join(dir, "conf"));
  execFileSync("git", ["add", "-A"], { cwd: dir });
  execFileSync("git", ["commit", "-qm", "conf"], { cwd: dir });
  const { scan } = await scanCodebase(dir, { cacheFile: null });
  assert.deepEqual(scan.edges, []);
});

test("a root that is not a folder and a bad size limit end with the ✗ line", () => {
  assert.match(run([path.join(scratch, "missing")], scratch).stderr, /^✗ Not a folder: /);
  assert.match(run([scratch, "--max-file-kb", "zero"], scratch).stderr, /^✗ --max-file-kb needs a positive number/);
});

// ---------------------------------------------------------------- the pool and the kept records

/** A scan as JSON without its time, for comparing two scans byte for byte. @param {any} scan */
const mapText = (scan) => JSON.stringify({ ...scan, generatedAt: "" });
const fresh = async (/** @type {string} */ dir, /** @type {number} */ maxFileKb = 2048) => mapText((await scanCodebase(dir, { workers: 0, maxFileKb })).scan);

/** Writes, replaces or (null) removes files of a repository. @param {string} dir @param {Record<string, string | Buffer | null>} files */
function edit(dir, files) {
  for (const [p, body] of Object.entries(files)) {
    const abs = path.join(dir, p);
    if (body === null) rmSync(abs, { force: true });
    else {
      mkdirSync(path.dirname(abs), { recursive: true });
      writeFileSync(abs, body);
    }
  }
}

const KEY = "sk" + "_live_" + "4eC39HqLyjWDarjtT1zdp7dc";
const CODEBASE = {
  "web/src/api.ts": 'import { get } from "./http";\nexport async function orders() { return fetch("/api/orders"); }\n',
  "web/src/http.ts": "/** HTTP helpers for the shop pages. */\nexport const get = (u: string) => fetch(u);\n",
  "api/server.js": 'const express = require("express");\nconst app = express();\napp.get("/api/orders", (req, res) => res.json([]));\n',
  "api/pay.py": `from fastapi import APIRouter\nrouter = APIRouter()\nSTRIPE = "${KEY}"\n@router.post("/pay")\ndef pay():\n    """Takes a payment."""\n`,
  "api/tsconfig.json": '{ "compilerOptions": { "strict": true } }\n', "README.md": "# Shop\n", "bin/tool.ts": "x\0y\n", "big.ts": "// " + "x".repeat(3000) + "\n",
};

test("the same map with and without the pool and the kept records, through edits (one of the same size), a NUL file and one over the size limit", async () => {
  const dir = repo(CODEBASE);
  const cacheFile = recordsPath();
  const modes = /** @type {const} */ ([["pool", { workers: 2 }], ["pool, records made", { workers: 2, cacheFile }], ["records kept", { workers: 0, cacheFile }],
    ["pool, records kept", { workers: 3, cacheFile }]]);
  const steps = [{}, { "web/src/api.ts": CODEBASE["web/src/api.ts"] + 'export const more = () => fetch("/api/pay");\n', "README.md": null, "web/src/new.ts": "export const n = 1;\n" },
    { "api/pay.py": "def pay():\n    pass\n", "big.ts": "x\n", "web/src/http.ts": CODEBASE["web/src/http.ts"].replace("shop", "cart") }];
  for (const [k, step] of steps.entries()) {
    edit(dir, step);
    const want = await fresh(dir, 2);
    for (const [name, options] of modes) assert.equal(mapText((await scanCodebase(dir, { ...options, maxFileKb: 2 })).scan), want, "step " + k + ": " + name);
  }
  assert.ok(loadRecords(cacheFile, engineFingerprint()).size > 0);
});

test("property: after random edits the map with kept records is the map made afresh", async () => {
  let seed = 20260;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = (/** @type {any[]} */ xs) => xs[Math.floor(rnd() * xs.length)];
  const pieces = ['import { a } from "./a";\n', 'import b from "../lib/b";\n', "from .a import thing\n", "import os\n", 'app.get("/api/x/:id", h);\n',
    'router.post("/api/y", h);\n', 'fetch("/api/x/1");\n', "export function f() {}\n", "def g():\n    pass\n", "/* a\n comment */\n", "# note\n",
    `const key = "${KEY}";\n`, "ção ünïcode 🚀\n", "\n\n", "   \t\n", "x = 1  // trailing\n", '"""doc"""\n', "`${t}`\n"];
  const names = ["src/a.ts", "src/b.js", "lib/b.ts", "pkg/a.py", "pkg/__init__.py", "pkg/c.py", "docs/n.md", "conf/app.json", "src/d.tsx", "x.txt"];
  const body = () => Array.from({ length: 1 + Math.floor(rnd() * 8) }, () => pick(pieces)).join("") + (rnd() < 0.05 ? "\0" : "");
  const dir = repo(Object.fromEntries(names.slice(0, 5).map((n) => [n, body()])));
  const cacheFile = recordsPath();
  for (let round = 0; round < 6; round++) {
    /** @type {Record<string, string | null>} */
    const step = {};
    for (let k = 0; k < 3; k++) step[pick(names)] = rnd() < 0.2 ? null : body();
    edit(dir, step);
    const want = await fresh(dir);
    assert.equal(mapText((await scanCodebase(dir, { workers: round % 2 ? 2 : 0, cacheFile })).scan), want, "round " + round);
  }
});

describe("kept records", () => {
  /** A codebase, its records file, and a record for a.py that says 999 lines, kept under its real key. */
  function planted() {
    const dir = repo({ "a.py": "x = 1\n", "b.py": "y = 2\n" });
    const cacheFile = recordsPath();
    const body = readFileSync(path.join(dir, "a.py"));
    const record = { path: "a.py", repo: ".", category: "code", lang: "python", loc: 999, bytes: body.length };
    return { dir, cacheFile, entries: /** @type {[string, string, Uint8Array][]} */ ([["a.py", fileKey(body, body.length), serialize(record)]]) };
  }
  const locOfA = async (/** @type {string} */ dir, /** @type {string} */ cacheFile) =>
    (await scanCodebase(dir, { workers: 0, cacheFile })).scan.files.find((/** @type {any} */ f) => f.path === "a.py").loc;

  test("a record is used while the file's key is unchanged, and dropped once it changes", async () => {
    const { dir, cacheFile, entries } = planted();
    assert.ok(saveRecords(cacheFile, engineFingerprint(), entries));
    assert.equal(await locOfA(dir, cacheFile), 999);
    writeFileSync(path.join(dir, "a.py"), "x = 1\nz = 3\n");
    assert.equal(await locOfA(dir, cacheFile), 2);
    assert.deepEqual([...loadRecords(cacheFile, engineFingerprint()).keys()], ["a.py", "b.py"]);
  });

  for (const [name, blob] of /** @type {const} */ ([["unreadable bytes", new Uint8Array([255, 1, 2])], ["another file's record", serialize({ path: "b.py", category: "code", loc: 999 })]])) {
    test("a record kept under the file's key that does not read back as its record (" + name + ") is made afresh", async () => {
      const { dir, cacheFile, entries } = planted();
      entries[0][2] = blob;
      assert.ok(saveRecords(cacheFile, engineFingerprint(), entries));
      assert.equal(await locOfA(dir, cacheFile), 1);
    });
  }

  /** @type {[string, (file: string, dir: string) => void][]} */
  const damages = [
    ["one byte changed", (file) => {
      const buf = readFileSync(file);
      buf[buf.length - 3] ^= 1;
      writeFileSync(file, buf);
    }],
    ["cut short", (file) => writeFileSync(file, readFileSync(file).subarray(0, 100))],
    ["a copy put in its place (another file than the one written)", (file) => {
      copyFileSync(file, file + ".copy");
      renameSync(file + ".copy", file);
    }],
    ["a link to the records", (file) => {
      renameSync(file, file + ".real");
      symlinkSync(file + ".real", file);
    }],
    ["written by other code", (file) => {
      unlinkSync(file);
      saveRecords(file, "another engine", planted().entries);
    }],
  ];
  for (const [name, damage] of damages) {
    test("ignored when " + name, async () => {
      const { dir, cacheFile, entries } = planted();
      saveRecords(cacheFile, engineFingerprint(), entries);
      damage(cacheFile, dir);
      assert.equal(loadRecords(cacheFile, engineFingerprint()).size, 0);
      assert.equal(await locOfA(dir, cacheFile), 1);
    });
  }

  test("bounded: records past the limit are not kept, and a larger file is not read", () => {
    const { cacheFile, entries } = planted();
    const big = /** @type {[string, string, Uint8Array]} */ (["big.py", "k", new Uint8Array(5000)]);
    assert.ok(saveRecords(cacheFile, "e", [entries[0], big, ["c.py", "k", new Uint8Array(10)]], 1500));
    assert.deepEqual([...loadRecords(cacheFile, "e").keys()], ["a.py", "c.py"]);
    saveRecords(cacheFile, "e", [entries[0], big]);
    assert.equal(loadRecords(cacheFile, "e", 1500).size, 0);
    assert.equal(loadRecords(cacheFile, "e").size, 2);
  });

  test("never written through a folder that is a link", () => {
    const { dir, entries } = planted();
    const elsewhere = path.join(dir, "elsewhere");
    mkdirSync(elsewhere);
    symlinkSync(elsewhere, path.join(dir, "linked"));
    assert.equal(saveRecords(path.join(dir, "linked", "records"), "e", entries), false);
    assert.ok(!existsSync(path.join(elsewhere, "records")));
  });
});

test("the script on 600 files: its workers end with it, the records land in the cache root and not in the project, the next run gives the same map", async () => {
  /** @type {Record<string, string>} */
  const files = {};
  for (let i = 0; i < 600; i++) files[`src/m${i % 7}/f${i}.ts`] = `import { f${(i + 1) % 600} } from "../m${(i + 1) % 7}/f${(i + 1) % 600}";\nexport const f${i} = ${i};\n`;
  // Listed first, so a worker reads them: a screen, a route, a background trigger and a credential-shaped value (made here from pieces).
  files["app/a/page.tsx"] = `import Link from "next/link";\nexport default function Page() {\n  return <Link href="/cart">Cart</Link>;\n}\n`;
  files["app/a/api.ts"] = `import express from "express";\nimport * as functions from "firebase-functions";\nconst router = express.Router();\n` +
    `router.get("/api/items/:id", (req, res) => res.json({}));\n` +
    `export const onUserCreate = functions.auth.user().onCreate(async (user) => { await fetch("/api/items/1"); });\n` +
    `const apiKey = "${"AI" + "za" + "SyD3x9Qm2Lk7Vn4Rt8Wc1Yd6Fh0Jg5KpLq"}";\nexport default router;\n`;
  const dir = repo(files);
  const records = /** @type {string} */ (recordsFileFor(path.join(temporary, "Tarvo", "orvix-scan"), dir));
  const maps = [];
  for (let k = 0; k < 2; k++) {
    const r = spawnSync(process.execPath, [SCRIPT, "."], { cwd: dir, encoding: "utf8", timeout: 120_000 });
    assert.equal(r.signal, null, "the scan did not end by itself");
    assert.equal(r.status, 0, r.stderr);
    maps.push(mapText(JSON.parse(readFileSync(path.join(dir, ".tarvo/orvix/.cache/scan.json"), "utf8"))));
    assert.equal(loadRecords(records, engineFingerprint()).size, 602);
    assert.deepEqual(readdirSync(path.join(dir, ".tarvo/orvix/.cache")), ["scan.json"]);
  }
  assert.equal(maps[0], maps[1]);
  // Byte for byte what JSON.stringify writes of the map made on one thread (the workers send their files' late fields as text
  // and the files without them).
  const written = readFileSync(path.join(dir, ".tarvo/orvix/.cache/scan.json"), "utf8").replace(/"generatedAt":"[^"]*"/, '"generatedAt":""');
  assert.equal(written, mapText((await scanCodebase(dir, { workers: 0 })).scan));
});

describe("the folder of kept records", () => {
  /** recordsFolder() with the system's temporary folder at `dir`. @param {string} dir */
  const folderIn = (dir) => {
    const was = process.env.TMPDIR;
    process.env.TMPDIR = dir;
    try {
      return recordsFolder();
    } finally {
      process.env.TMPDIR = was;
    }
  };
  let n = 0;
  const fresh = () => {
    const dir = path.join(scratch, "cache-root-" + n++);
    mkdirSync(dir);
    return dir;
  };

  test("a private folder in the cache root, made when missing; one file per codebase, by its real path", () => {
    const t = fresh();
    const folder = /** @type {string} */ (folderIn(t));
    assert.equal(folder, path.join(t, "Tarvo", "orvix-scan"));
    assert.equal(statSync(folder).mode & 0o077, 0);
    assert.equal(folderIn(t), folder);
    const dir = repo({ "a.py": "x = 1\n" });
    symlinkSync(dir, path.join(t, "alias"));
    assert.equal(recordsFileFor(folder, path.join(t, "alias")), recordsFileFor(folder, dir));
    assert.notEqual(recordsFileFor(folder, repo({ "b.py": "y = 2\n" })), recordsFileFor(folder, dir));
    assert.equal(recordsFileFor(folder, path.join(t, "missing")), null);
  });

  /** @type {[string, (t: string) => void][]} */
  const unsafe = [
    ["the cache root is a link", (t) => {
      mkdirSync(path.join(t, "elsewhere"), { mode: 0o700 });
      symlinkSync(path.join(t, "elsewhere"), path.join(t, "Tarvo"));
    }],
    ["the records folder is a link", (t) => {
      mkdirSync(path.join(t, "Tarvo", "elsewhere"), { recursive: true, mode: 0o700 });
      symlinkSync(path.join(t, "Tarvo", "elsewhere"), path.join(t, "Tarvo", "orvix-scan"));
    }],
    ["others may write into the cache root", (t) => {
      mkdirSync(path.join(t, "Tarvo"));
      chmodSync(path.join(t, "Tarvo"), 0o777);
    }],
  ];
  for (const [name, make] of unsafe) {
    test("none when " + name + ", and the script keeps nothing", () => {
      const t = fresh();
      make(t);
      assert.equal(folderIn(t), null);
      const dir = repo({ "a.py": "x = 1\n" });
      const r = spawnSync(process.execPath, [SCRIPT, "."], { cwd: dir, encoding: "utf8", env: { ...process.env, TMPDIR: t } });
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(readdirSync(t, { recursive: true }).filter((p) => String(p).endsWith(".records")), []);
    });
  }

  test("bounded as a whole: the files written longest ago go first, never the one in use; a killed run's temporary goes", () => {
    const folder = fresh();
    const names = ["a", "b", "c"].map((x) => path.join(folder, x + ".records"));
    names.forEach((f, i) => {
      writeFileSync(f, Buffer.alloc(100));
      utimesSync(f, 1000 + i, 1000 + i);
    });
    const stale = path.join(folder, "c.records.12.ab.tmp");
    writeFileSync(stale, "");
    utimesSync(stale, 1000, 1000);
    boundFolder(folder, names[0], 250);
    assert.deepEqual(readdirSync(folder).sort(), ["a.records", "c.records"]);
  });
});

test("a file of many routes costs the scan time in proportion to them", async () => {
  const took = async (/** @type {number} */ count) => {
    const lines = Array.from({ length: count }, (_, i) => `app.get("/r${i}", (req, res) => res.send("x"));`);
    const dir = repo({ "api/server.js": "const express = require('express');\nconst app = express();\n" + lines.join("\n") + "\napp.listen(3000);\n" });
    const started = cpuMs();
    const { scan } = await scanCodebase(dir, { workers: 0, cacheFile: null });
    const spent = cpuMs() - started;
    assert.equal(scan.routes.length, count);
    return spent;
  };
  const small = Math.min(await took(5000), await took(5000), await took(5000));
  const large = await took(40000);
  assert.ok(large < 16 * small + 250, small.toFixed(0) + " ms, eightfold " + large.toFixed(0) + " ms");
});
