// @ts-check
// The Builder host's request checks: a refused request names one of the
// host's own messages; an accepted one is a batch of 2 to 6 distinct tasks
// in waves of at most two that cover every task once, after its
// dependencies, with a route per task.
import assert from "node:assert/strict";
import { test } from "node:test";

import { MESSAGES, validateRequest } from "../../resources/node/parallel-host/deskrunParallelHost.mjs";
import { fuzz } from "./fuzz.mjs";

/** @type {Set<string>} */
const KNOWN = new Set(Object.values(MESSAGES));
const PATTERNS = [
  /^A rota do agente [A-Za-z0-9_-]+ saiu do provedor .* escolhido no topo\.$/s,
  /^O modelo .* da rota do agente [A-Za-z0-9_-]+ não está no catálogo carregado do Vund\.$/s,
  /^Contrato do Builder inválido: [a-z-]+\.$/,
  /^Checkpoint de recuperação do Builder inválido\.$/,
  /^Branches de recuperação não pertencem a este objetivo\.$/,
];
const ID = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;

/** @param {string} text */
function property(text) {
  /** @type {unknown} */
  let value = text;
  try {
    value = JSON.parse(text);
  } catch {
    // A text that is no JSON is checked as the text itself: not an object.
  }
  let valid;
  try {
    valid = validateRequest(value);
  } catch (error) {
    assert.ok(error instanceof Error);
    assert.ok(KNOWN.has(error.message) || PATTERNS.some((pattern) => pattern.test(error.message)), error.message);
    return;
  }
  assert.ok(ID.test(valid.goalId));
  assert.ok(valid.taskIds.length >= 2 && valid.taskIds.length <= 6);
  assert.equal(new Set(valid.taskIds).size, valid.taskIds.length);
  assert.equal(valid.tasks.length, valid.taskIds.length);
  valid.tasks.forEach((task, index) => assert.equal(task.id, valid.taskIds[index]));
  const seen = new Set();
  for (const wave of valid.waves) {
    assert.ok(wave.length >= 1 && wave.length <= 2);
    for (const id of wave) {
      const task = valid.tasks[valid.taskIds.indexOf(id)];
      for (const dependency of Array.isArray(task.dependsOn) ? task.dependsOn : []) assert.ok(seen.has(dependency));
    }
    for (const id of wave) {
      assert.ok(!seen.has(id));
      seen.add(id);
    }
  }
  assert.equal(seen.size, valid.taskIds.length);
  assert.deepEqual(Object.keys(valid.workerRoutes), valid.taskIds);
  assert.ok(valid.validators.length <= 5);
  assert.ok(valid.routingScope === "selected" || valid.routingScope === "all");
  if (!valid.builderMode) assert.equal(valid.builderResume, null);
}

test("builder_request", () => fuzz("builder_request", property, 3000));
