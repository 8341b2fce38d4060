// @ts-check
// Planning a batch into worktree tasks: any list either is refused with
// one of the plan's messages or gives 2 to 6 tasks within the goal's
// budget, numbered on from the tasks already used, in waves of at most two
// that hold every task once and never a task before its dependencies, and
// never two tasks with overlapping scopes in one wave.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  planFailureText, planParallelTaskWorktrees, scopeOf,
} from "../../resources/node/extensions/goalParallelPlan.mjs";
import { fuzz } from "./fuzz.mjs";

const REASONS = new Set(["over-budget", "duplicate-ids", "cycle", "bad-dependencies", "too-many", "single-task", "scope-overlap"]);

/** @param {string} text */
function property(text) {
  /** @type {any} */
  let value = [];
  try {
    value = JSON.parse(text);
  } catch {
    // Not JSON: an empty batch.
  }
  const tasks = Array.isArray(value) ? value : Array.isArray(value?.tasks) ? value.tasks : [value];
  const used = Number.isInteger(value?.used) ? value.used : text.length % 8;
  const builder = value?.builder === true || text.length % 3 === 0;
  const plan = planParallelTaskWorktrees(tasks, { used, builder });
  if (!plan.ok) {
    assert.ok(REASONS.has(plan.reason), plan.reason);
    assert.ok(planFailureText(plan).length > 0);
    return;
  }
  const start = used > 0 ? used : 0;
  assert.ok(tasks.length >= 2 && tasks.length <= 6);
  assert.ok(start + tasks.length <= (builder ? 18 : 6));
  assert.deepEqual(plan.taskIds, tasks.map((_, i) => `t${start + i + 1}`));
  const placed = new Set();
  for (const wave of plan.waves) {
    assert.ok(wave.length >= 1 && wave.length <= 2);
    for (const id of wave) {
      const task = plan.tasks[plan.taskIds.indexOf(id)];
      for (const dependency of task.dependsOn) assert.ok(placed.has(dependency), `${id} before ${dependency}`);
    }
    if (wave.length === 2) {
      const [a, b] = wave.map((id) => scopeOf(plan.tasks[plan.taskIds.indexOf(id)]));
      const under = (/** @type {string} */ x, /** @type {string} */ y) => x === "." || x === y || y.startsWith(`${x}/`);
      assert.ok(!a.some((x) => b.some((y) => under(x, y) || under(y, x))), "overlapping scopes in one wave");
    }
    for (const id of wave) {
      assert.ok(!placed.has(id));
      placed.add(id);
    }
  }
  assert.equal(placed.size, tasks.length);
}

test("plan_batch", () => fuzz("plan_batch", property, 3000));
