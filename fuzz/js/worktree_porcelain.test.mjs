// @ts-check
// Properties of the task worktree listing parser over arbitrary text.
import assert from "node:assert/strict";
import { test } from "node:test";
import { isAbsolute } from "node:path";

import {
  isValidWorktreeId,
  parseTaskWorktreeList,
  TASK_BRANCH_PREFIX,
  taskWorktreeBranch,
} from "../../resources/node/parallel-host/goalWorktree.mjs";
import { fuzz } from "./fuzz.mjs";

/** @param {string} text */
function property(text) {
  const entries = parseTaskWorktreeList(text);
  const blocks = text.split(/\r?\n\r?\n/).length;
  assert.ok(entries.length <= blocks);
  for (const entry of entries) {
    assert.ok(isAbsolute(entry.path), entry.path);
    assert.ok(entry.branch.startsWith(TASK_BRANCH_PREFIX));
    assert.ok(!entry.branch.includes("\n"));
    assert.ok(text.includes(entry.branch));
    assert.ok(entry.head === null || (entry.head !== "" && !entry.head.includes("\n")));
    assert.equal(typeof entry.locked, "boolean");
    assert.equal(typeof entry.prunable, "boolean");
    assert.equal(entry.goalId === null, entry.taskId === null);
    if (entry.goalId !== null) {
      assert.ok(isValidWorktreeId(entry.goalId) && isValidWorktreeId(entry.taskId));
      assert.equal(taskWorktreeBranch(entry.goalId, entry.taskId), entry.branch);
    }
  }
}

test("worktree_porcelain", () => fuzz("worktree_porcelain", property, 5000));
