// @ts-check
// The studio-goal argument text: the idempotency key never reaches a
// sub-command, budgets stay within their bounds, base64 options decode in
// both alphabets, and the command itself answers any text with
// notifications, never an exception, storing at most one goal.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createAgent } from "../../tests/fixtures/zevo/harness.mjs";
import vundStudioGoalExtension from "../../resources/node/extensions/vund-studio-goal-extension.mjs";
import { parseStudioGoalArgs, readStartOptions } from "../../resources/node/extensions/goalCommands.mjs";
import { decodeBase64Option } from "../../resources/node/extensions/goalOptions.mjs";
import { fuzz } from "./fuzz.mjs";

const GOAL_ENTRY = "com.vund-studio.goal.v1";

/** @param {string} input */
async function property(input) {
  const { action, argument, idem } = parseStudioGoalArgs(input);
  assert.match(action, /^\S+$/);
  assert.ok(!argument.split(" ").some((word) => word.startsWith("--idem=")), argument);
  assert.equal(argument, argument.trim());
  if (idem !== null) assert.match(idem, /^[A-Za-z0-9_-]{1,128}$/);

  const options = readStartOptions(argument);
  assert.ok(options.maxContinuations >= 1 && options.maxContinuations <= 8);
  assert.ok(options.maxDurationSeconds >= 60 && options.maxDurationSeconds <= 7200);
  assert.ok(options.objective.length <= 8000 && options.objective === options.objective.trim());

  // Any text survives a trip through either alphabet, padded or not.
  const text = Buffer.from(input, "utf8").toString("utf8");
  const standard = Buffer.from(text, "utf8").toString("base64");
  assert.equal(decodeBase64Option(standard), text);
  assert.equal(decodeBase64Option(standard.replace(/=+$/, "")), text);
  assert.equal(decodeBase64Option(Buffer.from(text, "utf8").toString("base64url")), text);
  const decoded = decodeBase64Option(input);
  if (decoded !== null) assert.match(input, /^[A-Za-z0-9+/=_-]*$/);

  const agent = createAgent();
  await agent.start(vundStudioGoalExtension);
  await agent.command("studio-goal", input);
  assert.ok(agent.notes.every((note) => note.level === "info" || note.level === "warning"));
  const goals = agent.entriesOf(GOAL_ENTRY);
  assert.ok(goals.length <= 1);
  if (goals.length === 1) {
    assert.equal(goals[0].status, "active");
    assert.ok(goals[0].maxContinuations >= 1 && goals[0].maxContinuations <= 8);
    assert.ok(goals[0].objective.length > 0 && goals[0].objective.length <= 8000);
    assert.equal(agent.messages.length, 1);
  }
}

test("studio_goal_args", () => fuzz("studio_goal_args", property, 1500));
