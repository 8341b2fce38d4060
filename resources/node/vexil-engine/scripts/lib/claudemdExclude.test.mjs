// @ts-check
// The exclude line for CLAUDE.local.md goes into .git/info/exclude, which the
// Builder's worktree set-up and the user write too: a line one of them adds
// between the note's read of the file and its write stays. The note's
// module is loaded with its folder helpers wrapped, so that the other
// writer's line lands exactly there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { register } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { pathToFileURL } from "node:url";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-claudemd-exclude-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: scratch };
Object.assign(process.env, { GIT_CONFIG_NOSYSTEM: "1", HOME: scratch });

// The folder helpers as the note's module sees them: each write of
// info/exclude first runs globalThis.beforeExcludeWrite.
const real = pathToFileURL(path.join(import.meta.dirname, "beneath.mjs")).href;
const wrapper = path.join(scratch, "beneathWrapped.mjs");
writeFileSync(
  wrapper,
  `import * as real from ${JSON.stringify(real)};
export * from ${JSON.stringify(real)};
const before = (rel) => { if (rel === "info/exclude") globalThis.beforeExcludeWrite?.(); };
export function writeFileBeneath(base, rel, ...rest) { before(rel); return real.writeFileBeneath(base, rel, ...rest); }
export function appendFileBeneath(base, rel, ...rest) { before(rel); return real.appendFileBeneath(base, rel, ...rest); }
`,
);
const hooks = `export async function resolve(specifier, context, next) {
  if (specifier === "./beneath.mjs" && context.parentURL?.endsWith("/claudemd.mjs")) return { url: ${JSON.stringify(pathToFileURL(wrapper).href)}, shortCircuit: true };
  return next(specifier, context);
}`;
register("data:text/javascript," + encodeURIComponent(hooks));
const { writeClaudeMd } = await import("./claudemd.mjs");

test("a line another writer adds to info/exclude while the note lists itself there stays", () => {
  const root = path.join(scratch, "repo");
  mkdirSync(root);
  execFileSync("git", ["init", "-q", "-b", "main"], { cwd: root, env });
  const exclude = path.join(root, ".git", "info", "exclude");
  writeFileSync(exclude, "# the user's own\n*.log\n");
  const theirs = "# added by Tarvo: Builder task worktrees\n/.tarvo/worktrees/\n";
  /** @type {any} */ (globalThis).beforeExcludeWrite = () => appendFileSync(exclude, theirs);
  try {
    assert.equal(writeClaudeMd(root, path.join(root, ".tarvo", "orvix"), { add: true }), "added to CLAUDE.local.md; CLAUDE.local.md listed in .git/info/exclude");
  } finally {
    delete (/** @type {any} */ (globalThis).beforeExcludeWrite);
  }
  const lines = readFileSync(exclude, "utf8").split("\n");
  assert.deepEqual(lines.slice(0, 4), ["# the user's own", "*.log", "# added by Tarvo: Builder task worktrees", "/.tarvo/worktrees/"]);
  assert.equal(lines.filter((l) => l === "/CLAUDE.local.md").length, 1);
});

test("a link at info/exclude is not written through: the note is not listed there", () => {
  const root = path.join(scratch, "linked");
  mkdirSync(root);
  execFileSync("git", ["init", "-q", "-b", "main"], { cwd: root, env });
  const outside = path.join(scratch, "outside-exclude");
  writeFileSync(outside, "*.log\n");
  const exclude = path.join(root, ".git", "info", "exclude");
  rmSync(exclude, { force: true });
  symlinkSync(outside, exclude);
  assert.equal(writeClaudeMd(root, path.join(root, ".tarvo", "orvix"), { add: true }), "added to CLAUDE.local.md");
  assert.equal(readFileSync(outside, "utf8"), "*.log\n");
  assert.equal(lstatSync(exclude).isSymbolicLink(), true);
});
