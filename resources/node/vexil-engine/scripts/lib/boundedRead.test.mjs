// @ts-check
// The bounded reader: whole files up to the limit, EFBIG or the first bytes
// past it, files whose size the system does not know (those of /proc), and
// no wait on or read of anything but a regular file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { readBounded } from "./boundedRead.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "bounded-read-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
let n = 0;
const file = (/** @type {Buffer} */ body) => {
  const p = path.join(scratch, "f" + n++);
  writeFileSync(p, body);
  return p;
};
const bytes = (/** @type {number} */ size) => Buffer.from(Array.from({ length: size }, (_, i) => i % 251));

/** @type {[string, number, number, boolean, number | string][]} name, size, limit, cut, length read or error code */
const cases = [
  ["empty", 0, 10, false, 0],
  ["small", 100, 1000, false, 100],
  ["exactly the limit", 100, 100, false, 100],
  ["one byte past the limit", 101, 100, false, "EFBIG"],
  ["one byte past the limit, cut", 101, 100, true, 100],
  ["several chunks", 300_000, 1 << 20, false, 300_000],
  ["several chunks past the limit", 300_000, 200_000, false, "EFBIG"],
  ["several chunks, cut", 300_000, 200_000, true, 200_000],
];
for (const [name, size, limit, cut, want] of cases) {
  test(name, () => {
    const body = bytes(size);
    const p = file(body);
    if (typeof want === "string") assert.throws(() => readBounded(p, limit, { cut }), { code: want });
    else assert.deepEqual(readBounded(p, limit, { cut }), body.subarray(0, want));
  });
}

test("a file whose size reads as 0 is read to its end", () => {
  const status = readBounded("/proc/self/status", 1 << 20);
  assert.ok(status.length > 0 && status.includes("Name:"));
});

test("a folder, a FIFO without a writer and (not followed) a link are refused", () => {
  const dir = path.join(scratch, "d");
  mkdirSync(dir);
  const fifo = path.join(scratch, "fifo");
  execFileSync("mkfifo", [fifo]);
  const link = path.join(scratch, "link");
  symlinkSync(file(Buffer.from("x")), link);
  assert.throws(() => readBounded(dir, 10), { code: "EISDIR" });
  assert.throws(() => readBounded(fifo, 10), { code: "EINVAL" });
  assert.throws(() => readBounded(link, 10, { follow: false }), { code: "ELOOP" });
  assert.equal(readBounded(link, 10).toString(), "x");
});
