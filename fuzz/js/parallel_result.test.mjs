// @ts-check
// `parallel result` on any result text: the `--result64` value decodes or
// is refused as malformed, the outcome text is never empty, and the goal is
// left in one of its states with its batch settled (or untouched when the
// result was ignored); never an exception.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createAgent } from "../../tests/fixtures/zevo/harness.mjs";
import { runStudioGoal } from "../../resources/node/extensions/goalCommands.mjs";
import { outcomeText, validationSummary } from "../../resources/node/extensions/goalParallelResult.mjs";
import { GoalRuntime } from "../../resources/node/extensions/goalState.mjs";
import { fuzz } from "./fuzz.mjs";

const STATES = new Set(["active", "paused", "blocked", "budget-limited", "stopped"]);
const IGNORED = new Set([
  "Resultado de paralelismo malformado; ignorado.",
  "O resultado não corresponde à rodada do Builder que está sendo reconciliada; ele foi ignorado.",
]);
const GOAL_ID = "0b7d4c1e-2f3a-4b5c-8d9e-0f1a2b3c4d5e";
const TASKS = [
  { id: "t1", objective: "x", role: "implementation", outputMode: "changes", dependsOn: [] },
  { id: "t2", objective: "r", role: "review", outputMode: "analysis", dependsOn: ["t1"] },
];

/** A goal waiting for a result; the input's length picks the variant. @param {number} n */
function goalFor(n) {
  const builder = n % 2 === 0;
  const waiting = n % 5 === 0;
  const now = Date.now();
  return {
    schema: 1, id: GOAL_ID, status: n % 3 === 0 ? "paused" : "active", objective: "o", cwd: process.cwd(), checkpoint: "", evidence: [],
    continuations: 0, maxContinuations: 4, maxDelegations: 2, delegationsUsed: 0, parallelTasksUsed: 2 + (n % 17),
    stagnantContinuations: 0, progressRevision: 0, consumedProgressRevision: 0, repeatedFailureCount: 0, startedAt: now,
    maxDurationSeconds: 1800, elapsedSeconds: 0, activeSince: now, updatedAt: now, idempotencyKeys: [],
    ...(builder ? { builder: { enabled: true, maxRounds: 1 + (n % 3), roundsUsed: 1 + (n % 2), lastGate: "pending", targetBaseCommit: null,
      resume: null, roster: [{ id: "w", role: "implementation" }, { id: "r", role: "review" }] } } : {}),
    parallelBatch: { status: waiting ? "done" : "pending-host", requestedAt: 77, tasks: TASKS, taskIds: ["t1", "t2"], waves: [["t1"], ["t2"]],
      ...(builder ? { builderRound: 1 } : {}), ...(waiting ? { recoveryRequired: true } : {}) },
  };
}

/** @param {string} input */
async function property(input) {
  // What survives UTF-8, as the front end sends it.
  const text = Buffer.from(input, "utf8").toString("utf8");
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    value = text;
  }
  assert.ok(outcomeText(value).length > 0);
  assert.equal(typeof validationSummary(value?.combinedValidation), "string");

  const agent = createAgent();
  const rt = new GoalRuntime(agent.api);
  rt.goal = goalFor(text.length);
  const before = JSON.stringify(rt.goal);
  const identity = text.length % 7 === 0 ? "" : `--goalId=${GOAL_ID} --requestedAt=77 `;
  await runStudioGoal(rt, `parallel result ${identity}--result64=${Buffer.from(text, "utf8").toString("base64url")}`, agent.ctx);
  const goal = /** @type {any} */ (rt.goal);
  assert.ok(STATES.has(goal.status), goal.status);
  const ignored = agent.notes.some((n) => IGNORED.has(n.text));
  if (ignored) {
    assert.equal(JSON.stringify(goal), before);
    assert.equal(agent.entries.length, 1, "nothing stored");
    return;
  }
  assert.equal(goal.parallelBatch.status, "done");
  assert.notEqual(goal.parallelBatch.recoveryRequired, true);
  assert.deepEqual(goal.parallelBatch.result, value);
  if (goal.builder) assert.ok(goal.builder.roundsUsed >= 0 && goal.builder.roundsUsed <= goal.builder.maxRounds);
  assert.ok(agent.messages.length <= 1);
  if (agent.messages.length === 1) assert.equal(goal.status, "active");
}

test("parallel_result", () => fuzz("parallel_result", property, 2000));
