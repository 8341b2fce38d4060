// @ts-check
// CLAUDE.local.md is the user's and the agent's file too: a line one of them
// adds between the note's read of the file and its write stays. The note's
// module is loaded with its write helpers wrapped, so that the other
// writer's line lands exactly there.
import assert from "node:assert/strict";
import { appendFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { register } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { pathToFileURL } from "node:url";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-claudemd-local-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
Object.assign(process.env, { GIT_CONFIG_NOSYSTEM: "1", HOME: scratch });

// The helpers as the note's module sees them: each write of CLAUDE.local.md,
// whole or appended, first runs globalThis.beforeLocalWrite; a whole write
// or a removal of any note file runs globalThis.beforePublish(name) as late
// as the test can reach, right before it looks at the file again to rename
// over it or remove it (or, for one that does not look, before it starts).
const url = (/** @type {string} */ name) => pathToFileURL(path.join(import.meta.dirname, name)).href;
const local = (/** @type {string} */ p) => path.basename(String(p)) === "CLAUDE.local.md";
const beneath = path.join(scratch, "beneathWrapped.mjs");
writeFileSync(
  beneath,
  `import path from "node:path";
import * as real from ${JSON.stringify(url("beneath.mjs"))};
export * from ${JSON.stringify(url("beneath.mjs"))};
const isLocal = ${local.toString()};
const before = (rel) => { if (isLocal(rel)) globalThis.beforeLocalWrite?.(); };
const late = (rel, options) => {
  if (!options?.unchanged) return globalThis.beforePublish?.(rel), options;
  return { ...options, unchanged: (at) => (globalThis.beforePublish?.(rel), options.unchanged(at)) };
};
export function writeFileBeneath(base, rel, pieces, options) {
  before(rel);
  return real.writeFileBeneath(base, rel, pieces, late(rel, options));
}
export function removeBeneath(base, rel, options) { return real.removeBeneath(base, rel, late(rel, options)); }
export function appendFileBeneath(base, rel, ...rest) { before(rel); return real.appendFileBeneath(base, rel, ...rest); }
`,
);
const common = path.join(scratch, "commonWrapped.mjs");
writeFileSync(
  common,
  `import path from "node:path";
import * as real from ${JSON.stringify(url("common.mjs"))};
export * from ${JSON.stringify(url("common.mjs"))};
const isLocal = ${local.toString()};
export function writeFileAtomic(file, ...rest) {
  if (isLocal(file)) globalThis.beforeLocalWrite?.(), globalThis.beforePublish?.("CLAUDE.local.md");
  return real.writeFileAtomic(file, ...rest);
}
`,
);
const hooks = `export async function resolve(specifier, context, next) {
  if (context.parentURL?.endsWith("/claudemd.mjs")) {
    if (specifier === "./beneath.mjs") return { url: ${JSON.stringify(pathToFileURL(beneath).href)}, shortCircuit: true };
    if (specifier === "./common.mjs") return { url: ${JSON.stringify(pathToFileURL(common).href)}, shortCircuit: true };
  }
  return next(specifier, context);
}`;
register("data:text/javascript," + encodeURIComponent(hooks));
const { END, OFF, START, claudeBlock, placeBlock, removeBlock, writeClaudeMd } = await import("./claudemd.mjs");

for (const [name, before] of [
  ["ending in a line break", "# Notes\n\nUse pnpm.\n"],
  ["not ending in one", "# Notes\n\nUse pnpm."],
  ["absent", null],
]) {
  test(`a line another writer adds to CLAUDE.local.md (${name}) while the note is added stays`, () => {
    const root = path.join(scratch, name.replace(/ /g, "-"));
    mkdirSync(root);
    const file = path.join(root, "CLAUDE.local.md");
    if (before !== null) writeFileSync(file, before);
    const theirs = "\nRun the tests with -j2.\n";
    /** @type {any} */ (globalThis).beforeLocalWrite = () => appendFileSync(file, theirs);
    try {
      assert.equal(writeClaudeMd(root, path.join(root, ".tarvo", "orvix"), { add: true }), "added to CLAUDE.local.md");
    } finally {
      delete (/** @type {any} */ (globalThis).beforeLocalWrite);
    }
    const text = readFileSync(file, "utf8");
    assert.ok(text.startsWith((before ?? "") + theirs), text);
    assert.ok(text.endsWith(claudeBlock(".tarvo/orvix") + "\n"), text);
  });
}

test("alone, the note is added as before: after one blank line, the file's line endings kept", () => {
  const root = path.join(scratch, "alone");
  mkdirSync(root);
  const file = path.join(root, "CLAUDE.local.md");
  writeFileSync(file, "# Notes\r\n\r\nUse pnpm.\r\n");
  writeClaudeMd(root, path.join(root, ".tarvo", "orvix"), { add: true });
  assert.equal(readFileSync(file, "utf8"), "# Notes\r\n\r\nUse pnpm.\r\n\r\n" + claudeBlock(".tarvo/orvix").split("\n").join("\r\n") + "\r\n");
  writeFileSync(file, "# Notes\n\n\n");
  writeClaudeMd(root, path.join(root, ".tarvo", "orvix"), { add: true });
  assert.equal(readFileSync(file, "utf8"), "# Notes\n\n" + claudeBlock(".tarvo/orvix") + "\n");
});

// An old note in the middle of the file is replaced by a whole write; the
// other writer edits the file after it was read, right before the rename.
const oldNote = START + "\nold note\n" + END;
const before = "# Notes\n\n" + oldNote + "\n\nUse pnpm.\n";
const theirs = (/** @type {number} */ n) => "# Notes\n\nRun the linter" + "!".repeat(n) + "\n\n" + oldNote + "\n\nUse pnpm.\n";
for (const [name, edit, report, after] of /** @type {[string, (n: number) => string | null, string, string][]} */ ([
  ["once", (n) => (n === 0 ? theirs(0) : null), "updated in CLAUDE.local.md", placeBlock(theirs(0), claudeBlock(".tarvo/orvix"))],
  ["to opt out", (n) => (n === 0 ? OFF + "\n" + before : null), "skipped (opted out)", OFF + "\n" + before],
  ["every time", theirs, "skipped (CLAUDE.local.md kept changing while the note was written)", theirs(3)],
])) {
  test(`an edit another writer makes (${name}) while the note in the middle of CLAUDE.local.md is replaced stays`, () => {
    const root = path.join(scratch, "middle-" + name.replace(/ /g, "-"));
    mkdirSync(root);
    const file = path.join(root, "CLAUDE.local.md");
    writeFileSync(file, before);
    let n = 0;
    /** @type {any} */ (globalThis).beforePublish = () => {
      const text = edit(n++);
      if (text !== null) writeFileSync(file, text);
    };
    try {
      assert.equal(writeClaudeMd(root, path.join(root, ".tarvo", "orvix")), report);
    } finally {
      delete (/** @type {any} */ (globalThis).beforePublish);
    }
    assert.equal(readFileSync(file, "utf8"), after);
    assert.deepEqual(readdirSync(root), ["CLAUDE.local.md"]);
  });
}

// A note found in CLAUDE.md moves out: the file is written whole without
// it, or removed when nothing else is left (and git does not track it).
// The agent edits it after it was read, right before the rename or the
// removal: the edit stays, and the note still moves out.
for (const [name, shared] of [
  ["written without the note", "# Rules\n\n" + START + "\nold note\n" + END + "\n\nUse pnpm.\n"],
  ["removed when only the note is left", START + "\nold note\n" + END + "\n"],
]) {
  test(`an edit the agent makes to CLAUDE.md while the note moves out of it (${name}) stays`, () => {
    const root = path.join(scratch, "shared-" + name.replace(/ /g, "-"));
    mkdirSync(root);
    const file = path.join(root, "CLAUDE.md");
    writeFileSync(file, shared);
    const theirs = "Always run the linter.\n" + shared;
    let edited = false;
    /** @type {any} */ (globalThis).beforePublish = (/** @type {string} */ rel) => {
      if (rel === "CLAUDE.md" && !edited) writeFileSync(file, theirs), (edited = true);
    };
    try {
      assert.equal(writeClaudeMd(root, path.join(root, ".tarvo", "orvix")), "added to CLAUDE.local.md; moved out of CLAUDE.md");
    } finally {
      delete (/** @type {any} */ (globalThis).beforePublish);
    }
    assert.equal(readFileSync(file, "utf8"), removeBlock(theirs));
    assert.deepEqual(readdirSync(root).sort(), ["CLAUDE.local.md", "CLAUDE.md"]);
  });
}
