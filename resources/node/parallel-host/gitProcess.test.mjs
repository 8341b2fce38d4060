// @ts-check
// The package's one git run: the application's environment rules hold over
// the environment and over a caller's own variables.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { after, test } from "node:test";

import { runGitProcess } from "./gitProcess.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "git-process-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

test("every run has the C locale, no prompts and no optional locks, whatever the caller adds", () => {
  writeFileSync(path.join(scratch, "git"),
    '#!/bin/sh\nprintf "%s|%s|%s|%s|%s" "$*" "$LC_ALL" "$GIT_TERMINAL_PROMPT" "$GIT_OPTIONAL_LOCKS" "$GIT_MERGE_AUTOEDIT"\n',
    { mode: 0o755 });
  const saved = { PATH: process.env.PATH, LC_ALL: process.env.LC_ALL };
  Object.assign(process.env, { PATH: scratch + ":" + process.env.PATH, LC_ALL: "de_DE.UTF-8" });
  try {
    const plain = runGitProcess(["status"], { cwd: scratch, timeoutMs: 10_000 });
    assert.equal(plain.stdout, "status|C|0|0|");
    const merging = runGitProcess(["merge", "x"], {
      cwd: scratch, timeoutMs: 10_000, env: { GIT_MERGE_AUTOEDIT: "no", GIT_TERMINAL_PROMPT: "1" },
    });
    assert.equal(merging.stdout, "merge x|C|0|0|no");
  } finally {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
});

// A git that started us (a hook, say) leaves the variables that point its own
// runs at a repository in our environment: a run belongs to its folder's.
test("the repository variables of the environment do not move a run to another repository", () => {
  const mine = path.join(scratch, "mine");
  const other = path.join(scratch, "other");
  for (const folder of [mine, other]) {
    mkdirSync(folder);
    execFileSync("git", ["init", "-q"], { cwd: folder });
  }
  const real = realpathSync(mine);
  /** @type {[string, string, string[], string][]} */
  const cases = [
    ["GIT_DIR", path.join(other, ".git"), ["rev-parse", "--absolute-git-dir"], path.join(real, ".git")],
    ["GIT_WORK_TREE", other, ["rev-parse", "--show-toplevel"], real],
    ["GIT_INDEX_FILE", path.join(other, ".git", "index"), ["rev-parse", "--path-format=absolute", "--git-path", "index"], path.join(real, ".git", "index")],
  ];
  for (const [name, value, args, expected] of cases) {
    process.env[name] = value;
    try {
      const run = runGitProcess(args, { cwd: mine, timeoutMs: 10_000 });
      assert.equal(run.stdout, expected + "\n", name);
    } finally {
      delete process.env[name];
    }
  }
});
