// @ts-check
// Writes and removals beneath a folder: a link, or a file, where a folder on
// the way should be stops a write and is never followed by a removal; what
// lies where the link leads stays as it was.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync, closeSync, constants, existsSync, linkSync, lstatSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, rmSync, symlinkSync, writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { appendFileBeneath, makeFolderBeneath, openFolderBeneath, openNewFileBeneath, removeBeneath, removeLeftoversBeneath, writeFileBeneath } from "./beneath.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-beneath-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
let counter = 0;

/** A project folder with `.tarvo/orvix`, and a folder outside it holding a sentinel and a `w` folder. */
function setting() {
  const root = path.join(scratch, "p" + counter);
  const outside = path.join(scratch, "o" + counter++);
  mkdirSync(path.join(root, ".tarvo", "orvix"), { recursive: true });
  mkdirSync(path.join(outside, "w"), { recursive: true });
  writeFileSync(path.join(outside, "sentinel"), "keep");
  writeFileSync(path.join(outside, "w", "inner"), "keep");
  return { root, outside };
}

/** What the outside folder holds: unchanged when this is still the first answer. */
const contents = (/** @type {string} */ dir) => JSON.stringify([readdirSync(dir).sort(), readFileSync(path.join(dir, "sentinel"), "utf8"), readdirSync(path.join(dir, "w"))]);

const operations = /** @type {[string, (root: string, rel: string) => void][]} */ ([
  ["write", (root, rel) => writeFileBeneath(root, rel + "/scan.json", ["{}"])],
  ["exclusive write", (root, rel) => writeFileBeneath(root, rel + "/lock.json", ["{}"], { exclusive: true })],
  ["folder", (root, rel) => makeFolderBeneath(root, rel + "/w/deeper")],
  ["new file", (root, rel) => closeSync(openNewFileBeneath(root, rel + "/server.log"))],
  ["removal", (root, rel) => removeBeneath(root, rel + "/w", { recursive: true })],
]);

test("a link or a file where a folder should be: every operation stops there, and nothing outside changes", () => {
  for (const [name, operation] of operations) {
    for (const planted of ["link", "file"]) {
      const { root, outside } = setting();
      const at = path.join(root, ".tarvo", "orvix", ".cache");
      if (planted === "link") symlinkSync(outside, at);
      else writeFileSync(at, "not a folder");
      const before = contents(outside);
      assert.throws(() => operation(root, ".tarvo/orvix/.cache"), /is a link or not a folder/, name + " through a " + planted);
      assert.equal(contents(outside), before, name + " through a " + planted);
    }
  }
});

test("a link at the name itself: a removal takes the link, a new file replaces it, neither touches where it leads", () => {
  const { root, outside } = setting();
  const before = contents(outside);
  const map = path.join(root, ".tarvo", "orvix");
  symlinkSync(outside, path.join(map, "cache"));
  removeBeneath(root, ".tarvo/orvix/cache", { recursive: true });
  assert.equal(existsSync(path.join(map, "cache")), false);
  symlinkSync(path.join(outside, "sentinel"), path.join(map, "server.log"));
  const fd = openNewFileBeneath(root, ".tarvo/orvix/server.log");
  writeSync(fd, "log");
  closeSync(fd);
  assert.equal(lstatSync(path.join(map, "server.log")).isFile(), true);
  assert.equal(readFileSync(path.join(map, "server.log"), "utf8"), "log");
  assert.equal(contents(outside), before);
});

test("writes make the folders on the way, replace whole, leave no temporary file; an exclusive write keeps what is there", () => {
  const { root } = setting();
  writeFileBeneath(root, ".tarvo/orvix/.cache/a/b.json", ["one ", Buffer.from("two")]);
  writeFileBeneath(root, ".tarvo/orvix/.cache/a/b.json", ["three"]);
  const folder = path.join(root, ".tarvo", "orvix", ".cache", "a");
  assert.equal(readFileSync(path.join(folder, "b.json"), "utf8"), "three");
  assert.throws(() => writeFileBeneath(root, ".tarvo/orvix/.cache/a/b.json", ["four"], { exclusive: true }), { code: "EEXIST" });
  assert.equal(readFileSync(path.join(folder, "b.json"), "utf8"), "three");
  assert.deepEqual(readdirSync(folder), ["b.json"]);
  // A folder goes whole, the links inside it removed and not followed; without `recursive` it stays.
  const { outside } = setting();
  const before = contents(outside);
  symlinkSync(outside, path.join(folder, "out"));
  mkdirSync(path.join(folder, "deeper", "deepest"), { recursive: true });
  symlinkSync(path.join(outside, "w"), path.join(folder, "deeper", "deepest", "w"));
  assert.throws(() => removeBeneath(root, ".tarvo/orvix/.cache/a"), { code: "EISDIR" });
  removeBeneath(root, ".tarvo/orvix/.cache/a", { recursive: true });
  assert.equal(contents(outside), before);
  removeBeneath(root, ".tarvo/orvix/missing/x");
  assert.deepEqual(readdirSync(path.join(root, ".tarvo", "orvix", ".cache")), []);
  assert.throws(() => openFolderBeneath(root, ".tarvo/../.."), /cannot hold '\.\.'/);
  assert.throws(() => openFolderBeneath(root, ".tarvo/orvix/none"), { code: "ENOENT" });
});

test("a write or a removal asked whether the file is unchanged right before it acts: no leaves it as it is, with no temporary", () => {
  const { root } = setting();
  const folder = path.join(root, ".tarvo", "orvix");
  writeFileSync(path.join(folder, "note.md"), "theirs");
  /** @type {string[]} */
  const seen = [];
  const asked = (/** @type {boolean} */ answer) => (/** @type {string} */ at) => (seen.push(readFileSync(at, "utf8")), answer);
  assert.throws(() => writeFileBeneath(root, ".tarvo/orvix/note.md", ["mine"], { unchanged: asked(false) }), { code: "ESTALE" });
  assert.equal(readFileSync(path.join(folder, "note.md"), "utf8"), "theirs");
  assert.deepEqual(readdirSync(folder), ["note.md"]);
  writeFileBeneath(root, ".tarvo/orvix/note.md", ["mine"], { unchanged: asked(true) });
  assert.equal(readFileSync(path.join(folder, "note.md"), "utf8"), "mine");
  assert.deepEqual(readdirSync(folder), ["note.md"]);
  assert.throws(() => removeBeneath(root, ".tarvo/orvix/note.md", { unchanged: asked(false) }), { code: "ESTALE" });
  assert.deepEqual(readdirSync(folder), ["note.md"]);
  removeBeneath(root, ".tarvo/orvix/note.md", { unchanged: asked(true) });
  assert.deepEqual(readdirSync(folder), []);
  assert.deepEqual(seen, ["theirs", "theirs", "mine", "mine"]);
});

test("an append meets a FIFO at the name: refused, never opened to wait for a reader nor written into", () => {
  const { root } = setting();
  const fifo = path.join(root, ".tarvo", "orvix", "note.md");
  execFileSync("mkfifo", [fifo]);
  // With a reader an open for writing succeeds at once and the bytes would
  // go into the FIFO; without one it would wait for a reader for ever.
  const reader = openSync(fifo, constants.O_RDONLY | constants.O_NONBLOCK);
  try {
    assert.throws(() => appendFileBeneath(root, ".tarvo/orvix/note.md", "line\n"), { code: "EINVAL" });
    assert.equal(readSync(reader, Buffer.alloc(16)), 0, "nothing went into the FIFO");
  } finally {
    closeSync(reader);
  }
  assert.throws(() => appendFileBeneath(root, ".tarvo/orvix/note.md", "line\n"), { code: "EINVAL" });
});

test("a write over a file keeps its permission bits: a private note stays private", () => {
  const { root } = setting();
  const folder = path.join(root, ".tarvo", "orvix");
  for (const mode of [0o600, 0o660]) {
    const file = path.join(folder, "note" + mode.toString(8) + ".md");
    writeFileSync(file, "old");
    chmodSync(file, mode);
    writeFileBeneath(root, ".tarvo/orvix/" + path.basename(file), ["new"]);
    assert.equal(readFileSync(file, "utf8"), "new");
    assert.equal((lstatSync(file).mode & 0o7777).toString(8), mode.toString(8));
  }
});

test("an append meets a file with other names (a hard link to one elsewhere): refused, the file untouched", () => {
  const { root, outside } = setting();
  const before = contents(outside);
  linkSync(path.join(outside, "sentinel"), path.join(root, ".tarvo", "orvix", "note.md"));
  assert.throws(() => appendFileBeneath(root, ".tarvo/orvix/note.md", "line\n"), { code: "EMLINK" });
  assert.equal(contents(outside), before);
});

// A writer in another process, stopped between its temporary's first and
// last bytes, while a sweep of the file's leftovers runs: its pid may name
// no process here (another pid namespace) or someone else (reused), so
// however kill(pid, 0) answers, its temporary stays and its write lands.
test("a sweep of leftovers keeps a live writer's temporary, whatever its pid answers", async () => {
  const { root } = setting();
  const writer = `
    import { readSync, writeSync } from "node:fs";
    import { writeFileBeneath } from ${JSON.stringify(new URL("./beneath.mjs", import.meta.url).href)};
    function* halves() { yield "# half"; writeSync(1, "ready\\n"); readSync(0, Buffer.alloc(1)); yield " and whole\\n"; }
    writeFileBeneath(process.argv[1], "CLAUDE.local.md", halves(), { swept: true });`;
  const child = spawn(process.execPath, ["--input-type=module", "-e", writer, root], { stdio: ["pipe", "pipe", "inherit"] });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  await new Promise((resolve) => child.stdout.once("data", resolve));
  const temporaries = () => readdirSync(root).filter((name) => name.endsWith(".tmp"));
  assert.equal(temporaries().length, 1);
  for (const answer of ["ESRCH", "alive"]) {
    const kill = process.kill;
    process.kill = /** @type {typeof process.kill} */ ((pid, sig) => {
      if (pid !== child.pid) return kill(pid, sig);
      if (answer === "alive") return true;
      throw Object.assign(new Error("no such process"), { code: answer });
    });
    try {
      removeLeftoversBeneath(root, "CLAUDE.local.md");
    } finally {
      process.kill = kill;
    }
    assert.equal(temporaries().length, 1, answer);
  }
  child.stdin.end("go");
  assert.equal(await ended, 0);
  assert.equal(readFileSync(path.join(root, "CLAUDE.local.md"), "utf8"), "# half and whole\n");
  assert.deepEqual(temporaries(), []);
});
