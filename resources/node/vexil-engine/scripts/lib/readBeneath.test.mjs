// @ts-check
// Reading beneath a project's root: what a path reaches, by what stands on
// the way (a folder, a link out, a link within, a FIFO), read or refused
// with its code; a root reached through a link reads as itself.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { openFileBeneath, readTextBeneath } from "./readBeneath.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "read-beneath-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const root = path.join(scratch, "project");
mkdirSync(path.join(root, "src/inner"), { recursive: true });
mkdirSync(path.join(scratch, "outside"));
writeFileSync(path.join(scratch, "outside/marker.txt"), "outside");
writeFileSync(path.join(root, "src/inner/a.txt"), "inside");
symlinkSync("../outside", path.join(root, "docs"));
symlinkSync("/", path.join(root, "top"));
symlinkSync("inner", path.join(root, "src/within"));
symlinkSync("../outside/marker.txt", path.join(root, "last"));
execFileSync("mkfifo", [path.join(root, "pipe")]);
symlinkSync(root, path.join(scratch, "alias"));

/** @type {[string, string, string][]} what, the path beneath the root, the text read or the error code */
const cases = [
  ["a file beneath folders", "src/inner/a.txt", "inside"],
  ["a folder on the way that links out", "docs/marker.txt", "ELOOP"],
  ["a folder on the way that links to the top", "top" + path.join(scratch, "outside/marker.txt"), "ELOOP"],
  ["a path that climbs out", "../outside/marker.txt", "ELOOP"],
  ["a folder on the way that links within", "src/within/a.txt", "inside"],
  ["a link at the name", "last", "ELOOP"],
  ["a FIFO, never waited on", "pipe", "EINVAL"],
  ["a folder", "src", "EISDIR"],
  ["nothing", "src/none.txt", "ENOENT"],
];
for (const [what, rel, want] of cases) {
  test(what, () => {
    let got;
    try {
      got = readTextBeneath(root, rel, 100);
    } catch (e) {
      got = /** @type {any} */ (e).code;
    }
    assert.equal(got, want);
  });
}

test("exact: a link on the way is refused even where it stays within", () => {
  assert.throws(() => openFileBeneath(root, "src/within/a.txt", { exact: true }), { code: "ELOOP" });
});

test("a root reached through a link, and a read kept to its bound", () => {
  assert.equal(readTextBeneath(path.join(scratch, "alias"), "src/inner/a.txt", 100), "inside");
  assert.equal(readTextBeneath(root, "src/inner/a.txt", 3, { cut: true }), "ins");
  assert.throws(() => readTextBeneath(root, "src/inner/a.txt", 3), { code: "EFBIG" });
});
