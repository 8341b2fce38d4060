// @ts-check
// The scan script run again over a codebase: what the last run kept makes
// the same scan.json, byte for byte, while nothing it was made from changed,
// and the map is made afresh after any change to its files, to the
// configuration files the resolution read, to the options, to scan.json
// itself or to what was kept.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";

import { engineFingerprint, loadRecords, mapRecordFor, recordsFileFor } from "./lib/scanCache.mjs";
import { scanCodebase } from "./scan.mjs";

const SCRIPT = fileURLToPath(new URL("./scan.mjs", import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-scan-again-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const home = path.join(scratch, "home");
mkdirSync(home);
// The application's cache root, where the script keeps what it keeps.
const temporary = path.join(scratch, "tmp");
mkdirSync(temporary);
Object.assign(process.env, {
  TMPDIR: temporary, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Test", GIT_AUTHOR_EMAIL: "test@localhost", GIT_COMMITTER_NAME: "Test", GIT_COMMITTER_EMAIL: "test@localhost",
});
let counter = 0;
/** A repository with the files given, committed. @param {Record<string, string>} files */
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
/** Writes, replaces or (null) removes files of a repository. @param {string} dir @param {Record<string, string | null>} files */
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
const run = (/** @type {string[]} */ args, /** @type {string} */ cwd) => spawnSync(process.execPath, [SCRIPT, ...args], { cwd, encoding: "utf8" });

describe("the map made again from what the last run kept", () => {
  /** scan.json's bytes with its time blanked. @param {string} text */
  const untimed = (text) => text.replace(/"generatedAt":"[^"]*"/, '"generatedAt":""');
  const mapFile = (/** @type {string} */ dir) => path.join(dir, ".tarvo/orvix/.cache/scan.json");
  /** The script's run: scan.json as written and the summary without its first line. @param {string} dir @param {string[]} [args] */
  const script = (dir, args = []) => {
    const r = run([".", ...args], dir);
    assert.equal(r.status, 0, r.stderr);
    return { map: untimed(readFileSync(mapFile(dir), "utf8")), summary: r.stdout.split("\n").slice(1).join("\n") };
  };
  /** The map made afresh, as JSON.stringify writes it whole. @param {string} dir @param {number} [maxFileKb] */
  const afresh = async (dir, maxFileKb) => untimed(JSON.stringify((await scanCodebase(dir, { workers: 0, maxFileKb })).scan));
  const files = {
    ".gitignore": "conf/\n", "tsconfig.json": '{ "extends": "./conf/base.json" }\n', "conf/base.json": '{ "compilerOptions": { "paths": { "@/*": ["../src/*"] } } }\n',
    "src/a.ts": 'import { b } from "@/b";\nexport const a = () => fetch("/api/b");\n', "src/b.ts": "export const b = 1;\n", "lib/b.ts": "export const b = 2;\n",
    "api/app.py": '@app.get("/api/b")\ndef b():\n    """Serves b."""\n', "big.ts": "// " + "x".repeat(3000) + "\n",
  };

  test("unchanged: the next run writes the same bytes, those JSON.stringify gives the fresh map, and the same summary", async () => {
    const dir = repo(files);
    const first = script(dir);
    const records = /** @type {string} */ (recordsFileFor(path.join(temporary, "Tarvo", "orvix-scan"), dir));
    assert.ok(loadRecords(mapRecordFor(records), engineFingerprint()).get("map"));
    const next = script(dir);
    assert.equal(next.map, first.map);
    assert.equal(next.map, await afresh(dir));
    assert.equal(next.summary, first.summary);
    assert.ok(JSON.parse(first.map).edges.some((/** @type {any} */ e) => e.from === "src/a.ts" && e.to === "src/b.ts"), first.map);
  });

  /** @type {[string, (dir: string) => void, string[]][]} */
  const changes = [
    ["a file edited", (dir) => edit(dir, { "src/b.ts": "export const b = 3;\nexport const c = 4;\n" }), []],
    ["a file added", (dir) => edit(dir, { "src/c.ts": 'import { a } from "./a";\n' }), []],
    ["a file removed", (dir) => edit(dir, { "lib/b.ts": null }), []],
    ["an ignored configuration file that the resolution reads", (dir) => edit(dir, { "conf/base.json": '{ "compilerOptions": { "paths": { "@/*": ["../lib/*"] } } }\n' }), []],
    ["the lists of scan.json changed by hand", (dir) => writeFileSync(mapFile(dir), readFileSync(mapFile(dir), "utf8").replace('"src/b.ts"', '"src/x.ts"')), []],
    ["scan.json cut short", (dir) => writeFileSync(mapFile(dir), readFileSync(mapFile(dir)).subarray(0, 300)), []],
    ["scan.json removed", (dir) => rmSync(mapFile(dir)), []],
    ["the size limit lowered", () => {}, ["--max-file-kb", "2"]],
    ["what was kept damaged", (dir) => {
      const records = /** @type {string} */ (recordsFileFor(path.join(temporary, "Tarvo", "orvix-scan"), dir));
      for (const file of [records, mapRecordFor(records)]) {
        const buf = readFileSync(file);
        buf[buf.length - 2] ^= 1;
        writeFileSync(file, buf);
      }
    }, []],
  ];
  for (const [name, change, args] of changes) {
    test("made afresh after " + name, async () => {
      const dir = repo(files);
      script(dir);
      change(dir);
      const kb = args.length ? Number(args[1]) : undefined;
      const next = script(dir, args);
      assert.equal(next.map, await afresh(dir, kb));
      assert.equal(script(dir, args).map, next.map);
    });
  }
});

