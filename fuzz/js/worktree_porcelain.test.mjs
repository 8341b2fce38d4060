// @ts-check
// The task worktree listing parser. Built listings: worktrees generated as
// git keeps them (main, bare, detached, task and other branches, locked or
// prunable with or without a reason), written as `git worktree list
// --porcelain` writes them, read back to exactly the task worktrees in
// order, each with its own path, HEAD, branch, ids and marks. Arbitrary
// text: every entry's path and HEAD are those of one of the text's lines.
import assert from "node:assert/strict";
import { test } from "node:test";
import { isAbsolute, resolve } from "node:path";

import {
  isValidWorktreeId,
  parseTaskWorktreeList,
  TASK_BRANCH_PREFIX,
  taskWorktreeBranch,
} from "../../resources/node/parallel-host/goalWorktree.mjs";
import { fuzz, generator } from "./fuzz.mjs";

/** @param {string} text */
function property(text) {
  const entries = parseTaskWorktreeList(text);
  const blocks = text.split("\n\n").length;
  assert.ok(entries.length <= blocks);
  const lines = text.split("\n");
  for (const entry of entries) {
    assert.ok(isAbsolute(entry.path), entry.path);
    assert.ok(lines.some((line) => line.startsWith("worktree ") && resolve(line.slice(9)) === entry.path), entry.path);
    assert.ok(entry.branch.startsWith(TASK_BRANCH_PREFIX));
    assert.ok(lines.some((line) => line === `branch ${entry.branch}` || line === `branch refs/heads/${entry.branch}`));
    assert.ok(entry.head === null || lines.includes(`HEAD ${entry.head}`), String(entry.head));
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

// Pieces of names git keeps as they are: no line feed (a carriage return
// stays, as git prints it), and for paths no "." or ".." component (git
// lists real, absolute paths).
const PIECES = ["a", "Z", "0", "-", "_", " ", "  ", "é", "\u00a0", "\u3000", "😀", "task-", "worktree ", "HEAD ", "#", "\r"];
const IDS = ["g1", "A", "a-b_c", "x".repeat(64), "0"];

/** @param {ReturnType<typeof generator>} g @param {number} most */
function name(g, most) {
  let out = "";
  for (let n = 1 + g.below(most); n > 0; n--) out += g.pick(PIECES);
  return out === "." || out === ".." ? out + "a" : out;
}

/** One listing and the entries it must give. @param {ReturnType<typeof generator>} g */
function listing(g) {
  const records = [];
  const expected = [];
  for (let n = g.below(6); n > 0; n--) {
    const path = "/" + Array.from({ length: 1 + g.below(3) }, () => name(g, 4)).join("/");
    const head = Array.from({ length: 40 }, () => "0123456789abcdef"[g.below(16)]).join("");
    const lines = [`worktree ${path}`];
    const kind = g.below(5);
    if (kind === 0 && records.length === 0) {
      lines.push("bare");
    } else {
      lines.push(`HEAD ${head}`);
      if (kind === 1) lines.push("detached");
      else if (kind === 2) lines.push(`branch refs/heads/${name(g, 3)}`);
      else {
        const [goalId, taskId] = [g.pick(IDS), g.pick(IDS)];
        const branch = taskWorktreeBranch(goalId, taskId);
        lines.push(`branch refs/heads/${branch}`);
        const locked = g.below(3) === 0;
        const prunable = g.below(3) === 0;
        expected.push({ path, head, branch, goalId, taskId, locked, prunable });
      }
    }
    const last = expected.at(-1);
    if (last?.path === path) {
      if (last.locked) lines.push(g.below(2) ? "locked" : `locked ${name(g, 6)}`);
      if (last.prunable) lines.push(g.below(2) ? "prunable" : `prunable gitdir file points to ${name(g, 6)}`);
    }
    records.push(lines.map((line) => line + "\n").join("") + "\n");
  }
  return { text: records.join(""), expected };
}

test("worktree_porcelain built listings", () => {
  const g = generator(Number(process.env.FUZZ_SEED ?? 1));
  const count = Number(process.env.FUZZ_ITERATIONS ?? 5000);
  for (let i = 0; i < count; i++) {
    const { text, expected } = listing(g);
    assert.deepEqual(parseTaskWorktreeList(text), expected, JSON.stringify(text));
  }
});
