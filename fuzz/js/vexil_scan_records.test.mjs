// @ts-check
// Fuzz driver of the code-map scan's kept records, a file that lives in the
// project's folder: whatever bytes stand there, reading it never throws, and
// it gives records only when it is, byte for byte, the file the scan wrote;
// any change, cut or addition gives none. Each seed lists records (path and
// record) that are written first.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { deserialize, serialize } from "node:v8";

import { loadRecords, saveRecords } from "../../resources/node/vexil-engine/scripts/lib/scanCache.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-records-fuzz-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const ENGINE = "fuzz engine";

for (const seed of corpus("vexil_scan_records")) {
  test(seed.name, () => {
    const dir = path.join(scratch, seed.name);
    mkdirSync(dir);
    const file = path.join(dir, "records");
    /** @type {[string, any][]} */
    const listed = JSON.parse(seed.text);
    assert.ok(saveRecords(file, ENGINE, listed.map(([p, record]) => [p, "key of " + p, serialize(record)])));
    const written = readFileSync(file);
    const back = loadRecords(file, ENGINE);
    assert.deepEqual([...back].map(([p, r]) => [p, deserialize(r.blob)]), listed);
    // Arbitrary bytes at the name: nothing.
    writeFileSync(file, seed.text);
    assert.equal(loadRecords(file, ENGINE).size, 0);
    const rnd = random(seed.text.length * 31337 + 5);
    for (let i = 0; i < RUNS; i++) {
      let bytes = written.toString("latin1");
      for (let k = 1 + Math.floor(rnd() * 3); k > 0; k--) bytes = mutate(bytes, rnd);
      const changed = Buffer.from(bytes, "latin1");
      // The same inode keeps the file's own identity, so only the bytes decide.
      writeFileSync(file, changed);
      const got = loadRecords(file, ENGINE);
      if (changed.equals(written)) assert.equal(got.size, listed.length);
      else assert.equal(got.size, 0, "a changed file gave records");
    }
  });
}
