// @ts-check
// The package's one git run: the application's environment rules hold over
// the environment and over a caller's own variables.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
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
