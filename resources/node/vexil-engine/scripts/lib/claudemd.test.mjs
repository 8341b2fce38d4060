// @ts-check
// The CLAUDE.local.md note: written only on request or over an existing
// block, replaced in place keeping the file's line endings, skipped when
// opted out, moved out of CLAUDE.md, and listed once in info/exclude.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, linkSync, lstatSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { claudeBlock, END, START, writeClaudeMd } from "./claudemd.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-claudemd-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
let n = 0;
const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: scratch, GIT_AUTHOR_NAME: "T", GIT_AUTHOR_EMAIL: "t@localhost", GIT_COMMITTER_NAME: "T", GIT_COMMITTER_EMAIL: "t@localhost" };
Object.assign(process.env, { GIT_CONFIG_NOSYSTEM: "1", HOME: scratch });

/** A git repository with the given files committed. */
function repo(/** @type {Record<string, string>} */ files = {}) {
  const root = path.join(scratch, "r" + n++);
  mkdirSync(root);
  execFileSync("git", ["init", "-q", "-b", "main"], { cwd: root, env });
  for (const [p, t] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, p)), { recursive: true });
    writeFileSync(path.join(root, p), t);
  }
  execFileSync("git", ["add", "-A"], { cwd: root, env });
  execFileSync("git", ["commit", "-qm", "x", "--allow-empty"], { cwd: root, env });
  return root;
}
const map = (/** @type {string} */ root) => path.join(root, ".tarvo", "orvix");
const read = (/** @type {string} */ root, /** @type {string} */ p) => readFileSync(path.join(root, p), "utf8");

test("nothing is written unless asked for or a block exists", () => {
  const root = repo();
  assert.equal(writeClaudeMd(root, map(root), {}), "not added (offer it to the user; add it with --claude-md)");
  assert.equal(existsSync(path.join(root, "CLAUDE.local.md")), false);
});

test("added on request, the info/exclude line written once", () => {
  const root = repo();
  assert.equal(writeClaudeMd(root, map(root), { add: true }), "added to CLAUDE.local.md; CLAUDE.local.md listed in .git/info/exclude");
  assert.ok(read(root, "CLAUDE.local.md").includes('node .tarvo/orvix/query.mjs find "<words>"'));
  assert.equal(writeClaudeMd(root, map(root), {}), "up to date in CLAUDE.local.md");
  const exclude = read(root, ".git/info/exclude");
  assert.equal(exclude.split("\n").filter((l) => l === "/CLAUDE.local.md").length, 1);
  assert.equal(execFileSync("git", ["status", "--porcelain"], { cwd: root, env, encoding: "utf8" }), "");
});

test("replaced in place keeping CRLF line endings", () => {
  const root = repo({ "CLAUDE.local.md": "# Mine\r\n\r\n" + START + "\r\nold\r\n" + END + "\r\nafter\r\n" });
  assert.match(writeClaudeMd(root, map(root), {}), /^updated in CLAUDE.local.md/);
  const text = read(root, "CLAUDE.local.md");
  assert.ok(text.startsWith("# Mine\r\n\r\n" + START + "\r\n## Orvix"));
  assert.ok(text.endsWith(END + "\r\nafter\r\n"));
  assert.equal(text.replace(/\r\n/g, "").includes("\n"), false);
});

test("skipped when opted out", () => {
  const root = repo({ "CLAUDE.local.md": "<!-- orvix:off -->\n" });
  assert.equal(writeClaudeMd(root, map(root), { add: true }), "skipped (opted out)");
  assert.equal(read(root, "CLAUDE.local.md"), "<!-- orvix:off -->\n");
});

test("moved out of CLAUDE.md; an emptied untracked .claude/CLAUDE.md is deleted", () => {
  const root = repo({ "CLAUDE.md": "# Rules\n\n" + claudeBlock(".tarvo/orvix") + "\n" });
  mkdirSync(path.join(root, ".claude"));
  writeFileSync(path.join(root, ".claude", "CLAUDE.md"), claudeBlock(".tarvo/orvix") + "\n");
  const result = writeClaudeMd(root, map(root), {});
  assert.equal(result, "added to CLAUDE.local.md; moved out of CLAUDE.md; moved out of .claude/CLAUDE.md; CLAUDE.local.md listed in .git/info/exclude");
  assert.equal(read(root, "CLAUDE.md"), "# Rules\n");
  assert.equal(existsSync(path.join(root, ".claude", "CLAUDE.md")), false);
});

test("a map folder outside the codebase is skipped", () => {
  const root = repo();
  assert.match(writeClaudeMd(root, path.join(scratch, "elsewhere"), { add: true }), /^skipped/);
});

// A downloaded project may carry a link where the note or the exclude line
// goes: the folder it leads to keeps what it held.
for (const { linked, file, add, result } of [
  { linked: ".git/info", file: "exclude", add: true, result: "added to CLAUDE.local.md" },
  { linked: ".claude", file: "CLAUDE.md", add: false, result: "not added (offer it to the user; add it with --claude-md)" },
]) {
  test(`${linked} a link out of the project: nothing is written or removed where it leads`, () => {
    const root = repo();
    const outside = path.join(scratch, "outside" + n++);
    mkdirSync(outside);
    const held = claudeBlock(".tarvo/orvix") + "\n";
    writeFileSync(path.join(outside, file), held);
    if (existsSync(path.join(root, linked))) renameSync(path.join(root, linked), path.join(root, linked + "-away"));
    symlinkSync(outside, path.join(root, linked));
    assert.equal(writeClaudeMd(root, map(root), { add }), result);
    assert.deepEqual(readdirSync(outside), [file]);
    assert.equal(readFileSync(path.join(outside, file), "utf8"), held);
  });
}

// A link at the file's own name (a CLAUDE.md shared between projects, say)
// is never read through: a note in what it leads to stays there, and the
// link stays a link rather than becoming a copy of that file.
for (const { name, add, result } of [
  { name: "CLAUDE.md", add: false, result: "not added (offer it to the user; add it with --claude-md)" },
  { name: ".git/info/exclude", add: true, result: "added to CLAUDE.local.md" },
]) {
  test(`a link at ${name} is neither read through nor replaced`, () => {
    const root = repo();
    const outside = path.join(scratch, "outside" + n++);
    const held = "shared\n\n" + claudeBlock(".tarvo/orvix") + "\n";
    writeFileSync(outside, held);
    rmSync(path.join(root, name), { force: true });
    symlinkSync(outside, path.join(root, name));
    assert.equal(writeClaudeMd(root, map(root), { add }), result);
    assert.ok(lstatSync(path.join(root, name)).isSymbolicLink());
    assert.equal(readFileSync(outside, "utf8"), held);
  });
}

// A link at CLAUDE.local.md out of the project (a cloned project may carry
// one to a private file) is not read through: its text never lands in the
// note file.
test("a link at CLAUDE.local.md out of the project is neither read through nor replaced", () => {
  const root = repo();
  const outside = path.join(scratch, "outside-local" + n++);
  writeFileSync(outside, "private\n");
  symlinkSync(outside, path.join(root, "CLAUDE.local.md"));
  assert.equal(writeClaudeMd(root, map(root), { add: true }), "skipped (CLAUDE.local.md could not be read)");
  assert.ok(lstatSync(path.join(root, "CLAUDE.local.md")).isSymbolicLink());
  assert.equal(readFileSync(outside, "utf8"), "private\n");
});

// A hard link shares its file with a name elsewhere: an append in place
// would write the note there too. The note replaces the name instead, and
// info/exclude so linked is left alone.
test("CLAUDE.local.md or info/exclude with another name elsewhere: the file out there keeps its text", () => {
  const root = repo();
  const note = path.join(scratch, "outside-note" + n++);
  const exclude = path.join(scratch, "outside-exclude" + n++);
  writeFileSync(note, "# Mine\n");
  writeFileSync(exclude, "*.log\n");
  linkSync(note, path.join(root, "CLAUDE.local.md"));
  rmSync(path.join(root, ".git", "info", "exclude"), { force: true });
  linkSync(exclude, path.join(root, ".git", "info", "exclude"));
  assert.equal(writeClaudeMd(root, map(root), { add: true }), "added to CLAUDE.local.md");
  assert.equal(readFileSync(note, "utf8"), "# Mine\n");
  assert.equal(readFileSync(exclude, "utf8"), "*.log\n");
  assert.equal(read(root, "CLAUDE.local.md"), "# Mine\n\n" + claudeBlock(".tarvo/orvix") + "\n");
});

// Bytes that are not UTF-8 (a name in Latin-1, say) would come back as
// U+FFFD from the text written over them: such a file is left byte for byte.
test("a note file or info/exclude that is not UTF-8 is left as it is, byte for byte", () => {
  const latin1 = Buffer.from("caf\xe9\n", "latin1");
  const withBlock = Buffer.concat([latin1, Buffer.from(claudeBlock("old") + "\n")]);
  /** @type {[string, Buffer, boolean, string][]} */
  const cases = [
    ["CLAUDE.local.md", withBlock, true, "skipped (CLAUDE.local.md could not be read)"],
    ["CLAUDE.md", withBlock, false, "not added (offer it to the user; add it with --claude-md)"],
    [".git/info/exclude", latin1, true, "added to CLAUDE.local.md"],
  ];
  for (const [file, bytes, add, result] of cases) {
    const root = repo();
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), bytes);
    assert.equal(writeClaudeMd(root, map(root), { add }), result, file);
    assert.ok(readFileSync(path.join(root, file)).equals(bytes), file);
  }
});

// The exclude line names the codebase's folder within its repository, whose
// name may hold what an ignore line reads as a pattern or a break: the line
// must ignore that folder's note and nothing else.
for (const folder of ["sub[1]", "st*r", "q?", "back\\slash", " lead", "#hash", "!bang", "end\\"]) {
  test(`a codebase in a folder named ${JSON.stringify(folder)}: its note alone is ignored`, () => {
    const top = repo();
    const root = path.join(top, folder);
    mkdirSync(root);
    assert.equal(writeClaudeMd(root, map(root), { add: true }), "added to CLAUDE.local.md; CLAUDE.local.md listed in ../.git/info/exclude");
    const ignored = (/** @type {string} */ rel) => {
      try {
        execFileSync("git", ["check-ignore", "-q", "--no-index", "--", rel], { cwd: top, env });
        return true;
      } catch {
        return false;
      }
    };
    assert.equal(ignored(folder + "/CLAUDE.local.md"), true);
    for (const other of ["sub1", "str", "stXr", "qz", "lead", "CLAUDE.local.md"]) {
      if (other !== folder) assert.equal(ignored(other + "/CLAUDE.local.md"), false, other);
    }
  });
}

// No ignore line can hold a line break: a folder named with one gets no
// line, rather than lines that ignore other files.
test("a codebase in a folder whose name holds a line break: info/exclude is left alone", () => {
  const top = repo();
  const root = path.join(top, "x\n*");
  mkdirSync(root);
  assert.equal(writeClaudeMd(root, map(root), { add: true }), "added to CLAUDE.local.md");
  assert.doesNotMatch(read(top, ".git/info/exclude"), /CLAUDE\.local\.md/);
});

// A run killed between its temporary and the rename leaves that temporary
// beside the note, where git status shows it and `git add -A` would commit
// the local note it copies: the next write of the note takes it away. A
// temporary whose writer still holds its flock stays, and so does one named
// by a pid, which cannot tell whether its writer lives.
test("a temporary a killed write of a note left in the codebase is removed by the next one", () => {
  const root = repo({ "CLAUDE.md": "# Rules\n\n" + claudeBlock(".tarvo/orvix") + "\n" });
  const dead = ["CLAUDE.local.md.locked.0123456789ab.tmp", "CLAUDE.md.locked.0123456789ab.tmp"];
  const held = "CLAUDE.local.md.locked.abcdef012345.tmp";
  const byPid = "CLAUDE.local.md.4194999.0123456789ab.tmp";
  for (const name of [...dead, held, byPid]) writeFileSync(path.join(root, name), "# half a note");
  const holder = openSync(path.join(root, held), "r");
  try {
    execFileSync("/usr/bin/flock", ["--exclusive", "--nonblock", "3"], { stdio: ["ignore", "ignore", "ignore", holder] });
    writeClaudeMd(root, map(root), {});
  } finally {
    closeSync(holder);
  }
  assert.deepEqual(readdirSync(root).filter((name) => name.endsWith(".tmp")).sort(), [byPid, held].sort());
});
