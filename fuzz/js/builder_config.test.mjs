// @ts-check
// A Builder team from `start --builder64`: any JSON gives either one of
// the team's own messages or a team of 2 to 6 unique, bounded participants
// with at least one writer and one reviewer; started on the agent stand-in,
// it leaves the goal active with its first round asked for, or blocked
// with "Builder não iniciado: …", or nothing stored.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createAgent } from "../../tests/fixtures/zevo/harness.mjs";
import vundStudioGoalExtension from "../../resources/node/extensions/vund-studio-goal-extension.mjs";
import {
  isKnownRole, isReviewRole, normalizeBuilderConfig, roleKind,
} from "../../resources/node/extensions/goalParallelPlan.mjs";
import { fuzz } from "./fuzz.mjs";

const MESSAGES = new Set([
  "Configuração do Builder inválida.", "O Builder precisa de 2 a 6 participantes.",
  "Cada participante do Builder precisa de um foco.", "Cada participante do Builder precisa de um ID único.",
  "Inclua ao menos um implementador no Builder.", "Inclua ao menos um revisor independente ou QA no Builder.",
]);
const GOAL_ENTRY = "com.vund-studio.goal.v1";
const REQUEST = "VUND_STUDIO_PARALLEL_REQUEST:";

/** @param {string} text */
async function property(text) {
  /** @type {unknown} */
  let value = text;
  try {
    value = JSON.parse(text);
  } catch {
    // Not JSON: checked as the text itself, which is no team.
  }
  const team = normalizeBuilderConfig(value);
  if (!team.ok) {
    assert.ok(MESSAGES.has(team.message), team.message);
  } else {
    assert.ok(team.maxRounds >= 1 && team.maxRounds <= 3);
    assert.ok(team.tasks.length >= 2 && team.tasks.length <= 6);
    assert.equal(new Set(team.tasks.map((t) => t.id)).size, team.tasks.length);
    for (const task of team.tasks) {
      assert.ok(task.id.length >= 1 && task.id.length <= 64 && task.id === task.id.trim());
      assert.ok(task.objective.length >= 1 && task.objective.length <= 2000);
      assert.ok(isKnownRole(task.role));
      assert.equal(task.outputMode, roleKind(task.role) === "writer" ? "changes" : "analysis");
      assert.ok(task.thinking.length >= 1 && task.thinking.length <= 40);
      for (const entry of task.scope ?? []) assert.ok(entry.length >= 1 && entry.length <= 240);
      assert.ok((task.scope ?? []).length <= 40 && (task.dependsOn ?? []).length <= 6);
    }
    assert.ok(team.tasks.some((t) => roleKind(t.role) === "writer") && team.tasks.some((t) => isReviewRole(t.role)));
  }

  const agent = createAgent();
  await agent.start(vundStudioGoalExtension);
  await agent.command("studio-goal", `start --builder64=${Buffer.from(text, "utf8").toString("base64")} Construa`);
  const goals = agent.entriesOf(GOAL_ENTRY);
  const requests = agent.notes.filter((n) => n.text.startsWith(REQUEST));
  if (!team.ok) {
    assert.equal(goals.length, 0);
    return;
  }
  const goal = goals.at(-1);
  assert.equal(agent.messages.length, 0, "no prompt before the first round's result");
  if (goal.status === "active") {
    assert.equal(requests.length, 1);
    assert.deepEqual([goal.parallelBatch.status, goal.builder.roundsUsed, goal.parallelTasksUsed], ["pending-host", 1, team.tasks.length]);
  } else {
    assert.equal(goal.status, "blocked");
    assert.equal(requests.length, 0);
    assert.ok(agent.notes.some((n) => n.level === "warning" && n.text === `Builder não iniciado: ${goal.pauseReason}`));
  }
}

test("builder_config", () => fuzz("builder_config", property, 1500));
