// @ts-check
// The worker pool: results in the items' order whatever worker made them;
// a worker that throws, exits or cannot load fails the run with one clear
// line instead of leaving it waiting; and no worker outlives the run, so
// the script that ran it ends by itself.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, test } from "node:test";

import { runPool, spareOf, startWorkers } from "./pool.mjs";

const POOL = new URL("./pool.mjs", import.meta.url).href;
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-pool-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

/** A worker module serving items with the body given (`x` is the item). */
function worker(/** @type {string} */ name, /** @type {string} */ body) {
  const file = path.join(scratch, name + ".mjs");
  writeFileSync(file, `import { workerData } from "node:worker_threads";\nimport { serveItems } from ${JSON.stringify(POOL)};\nserveItems((x) => { ${body} });\n`);
  return pathToFileURL(file);
}

test("every result comes back under its item's index, across workers, batches and this thread", async () => {
  const items = Array.from({ length: 101 }, (_, i) => i);
  for (const withHere of [false, true]) {
    /** @type {number[]} */
    const out = [];
    let madeHere = 0;
    const here = withHere ? (/** @type {number} */ x) => (madeHere++, x * x + 1) : undefined;
    await runPool(worker("square", "return x * x + workerData.add;"), items, { size: 3, batch: 4, workerData: { add: 1 }, here }, (i, r) => {
      out[i] = /** @type {number} */ (r);
    });
    assert.deepEqual(out, items.map((x) => x * x + 1));
    // This thread's first batch goes before any worker can have answered.
    assert.ok(withHere ? madeHere >= 4 : madeHere === 0);
  }
});

test("a worker that throws, exits or cannot load fails the run with its reason", async () => {
  const items = Array.from({ length: 40 }, (_, i) => i);
  const cases = [
    [worker("throws", 'if (x === 17) throw new Error("bad item 17"); return x;'), /^A scan worker failed: bad item 17$/],
    [worker("exits", "if (x === 30) process.exit(3); return x;"), /^A scan worker stopped before its work was done \(exit code 3\)$/],
    [pathToFileURL(path.join(scratch, "missing.mjs")), /^A scan worker failed: /],
  ];
  for (const [url, text] of cases) {
    await assert.rejects(runPool(/** @type {URL} */ (url), items, { size: 2, batch: 3 }, () => {}), (e) => e instanceof Error && /** @type {RegExp} */ (text).test(e.message));
  }
  // The same when this thread's own batch throws.
  const here = (/** @type {number} */ x) => {
    if (x >= 12) throw new Error("bad item " + x);
    return x;
  };
  await assert.rejects(runPool(worker("slow-start", "return x;"), items, { size: 2, batch: 3, here }, () => {}), /^Error: A scan worker failed: bad item 1\d$/);
});

test("workers started ahead: taken first, those the run does not need end, and one that failed before the run fails it with its reason", async () => {
  const items = Array.from({ length: 20 }, (_, i) => i);
  const url = worker("ahead", "return x * 2 + workerData.add;");
  const ahead = startWorkers(url, 3, { add: 1 });
  const ended = ahead.started.map((s) => new Promise((resolve) => s.worker.once("exit", resolve)));
  /** @type {number[]} */
  const out = [];
  // Workers the run made itself would add 100.
  await runPool(url, items, { size: 2, batch: 4, workerData: { add: 100 }, started: ahead }, (i, r) => {
    out[i] = /** @type {number} */ (r);
  });
  assert.deepEqual(out, items.map((x) => x * 2 + 1));
  await Promise.all(ended);
  const exitsAtLoad = path.join(scratch, "exits-at-load.mjs");
  writeFileSync(exitsAtLoad, "process.exit(4);\n");
  /** @type {[URL, string, RegExp][]} */
  const cases = [
    [pathToFileURL(path.join(scratch, "missing-ahead.mjs")), "error", /^A scan worker failed: /],
    [pathToFileURL(exitsAtLoad), "exit", /^A scan worker stopped before its work was done \(exit code 4\)$/],
  ];
  for (const [where, event, text] of cases) {
    const failing = startWorkers(where, 2);
    // The failure is in before the run listens.
    await new Promise((resolve) => failing.started[0].worker.once(event, resolve));
    await assert.rejects(runPool(where, items, { size: 2, batch: 4, started: failing }, () => {}), (e) => e instanceof Error && text.test(e.message));
  }
});

test("a script whose pool failed, or finished, ends by itself", () => {
  const throws = worker("throws-late", 'if (x === 90) throw new Error("late"); return x;').href;
  const fine = worker("fine", "return x;").href;
  for (const [url, want] of [[throws, "failed A scan worker failed: late"], [fine, "done"]]) {
    const script = `import { runPool } from ${JSON.stringify(POOL)};\n` +
      `runPool(new URL(${JSON.stringify(url)}), Array.from({ length: 100 }, (_, i) => i), { size: 3, batch: 2 }, () => {})` +
      `.then(() => console.log("done"), (e) => console.log("failed " + e.message));\n`;
    const file = path.join(scratch, "script-" + want.length + ".mjs");
    writeFileSync(file, script);
    const r = spawnSync(process.execPath, [file], { encoding: "utf8", timeout: 60_000 });
    assert.equal(r.signal, null, "the script did not end by itself");
    assert.equal(r.stdout.trim(), want);
  }
});

test("the workers beside this thread leave it a core of its own, and two stay where three cores are offered however busy", () => {
  /** @type {[number, number, number, number][]} threads offered, processors, busy, workers */
  const table = [
    [1, 1, 0, 0], [2, 2, 0, 1], [2, 8, 0, 1], [2, 8, 7.5, 1], [3, 8, 7.5, 2], [3, 8, 0, 2],
    [8, 8, 0, 7], [8, 8, 3.2, 4], [8, 8, 7.9, 2], [8, 8, 20, 2], [6, 8, 1, 5],
  ];
  for (const [cores, processors, busy, workers] of table) assert.equal(spareOf(cores, processors, busy), workers, `${cores} ${processors} ${busy}`);
});

