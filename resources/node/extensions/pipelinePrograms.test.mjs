// @ts-check
// The agent-side program check on the table it shares with the native one,
// and the step transitions with their rendering.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import {
  GOAL_ENGINE_CEILINGS, nextStepPrompt, PROGRAM_LIMITS, TEMPLATE_VARIABLES, validateProgramSchema,
} from "./pipelinePrograms.mjs";

const TABLE = JSON.parse(readFileSync(new URL("../../../tests/fixtures/pipelines/schema_table.json", import.meta.url), "utf8"));

test("the shared table: the native messages, or the listed differences", () => {
  assert.ok(TABLE.length > 20);
  for (const row of TABLE) {
    const expected = row.script ?? { errors: row.errors, warnings: row.warnings };
    const answer = validateProgramSchema(row.text);
    assert.deepEqual(answer.ok ? [] : answer.errors, expected.errors, row.name);
    assert.deepEqual(answer.warnings, expected.warnings, row.name);
    assert.equal(answer.ok, expected.errors.length === 0, row.name);
  }
});

test("constants are frozen and equal to the goal's ceilings", () => {
  assert.ok(Object.isFrozen(GOAL_ENGINE_CEILINGS) && Object.isFrozen(PROGRAM_LIMITS) && Object.isFrozen(TEMPLATE_VARIABLES));
  assert.equal(PROGRAM_LIMITS.maxPromptTemplateChars, GOAL_ENGINE_CEILINGS.maxObjectiveChars);
});

/** @param {Record<string, unknown>} [extra] */
function program(extra = {}) {
  return {
    id: "flow", name: "Fluxo", description: "",
    limits: { maxCycles: 2, maxDurationSeconds: 120, maxDelegations: 0 },
    steps: [
      { id: "a", promptTemplate: "A: {{objective}} ({{programName}}/{{stepId}})", onFailure: { branchTo: "c" } },
      { id: "b", promptTemplate: "B after {{ previousStepId }} {{previousOutcome}}", onSuccess: { end: true } },
      { id: "c", promptTemplate: "C after {{previousStepId}} {{previousOutcome}}" },
      { id: "d", promptTemplate: "D" },
    ],
    ...extra,
  };
}

test("transitions: start, passed, failed, end", () => {
  const doc = program();
  assert.deepEqual(nextStepPrompt(doc, null, "failed", { objective: "  X  " }),
    { stepId: "a", prompt: "A: X (Fluxo/a)", truncated: false });
  assert.deepEqual(nextStepPrompt(JSON.stringify(doc), "a", "passed", {}),
    { stepId: "b", prompt: "B after a passed", truncated: false });
  assert.deepEqual(nextStepPrompt(doc, "a", "failed"), { stepId: "c", prompt: "C after a failed", truncated: false });
  assert.equal(nextStepPrompt(doc, "b", "passed"), undefined, "onSuccess.end");
  assert.equal(nextStepPrompt(doc, "c", "failed"), undefined, "no onFailure");
  assert.deepEqual(nextStepPrompt(doc, "c", "passed")?.stepId, "d");
  assert.equal(nextStepPrompt(doc, "d", "passed"), undefined, "last step");
});

test("rendering: cut objective and prompt, one pass, unknown placeholders kept", () => {
  const long = program({ steps: [{ id: "a", promptTemplate: "{{objective}}|{{objective}}|{{objective}}" }] });
  const answer = nextStepPrompt(long, undefined, "passed", { objective: "o".repeat(5000) });
  assert.equal(answer?.prompt.length, 8000);
  assert.equal(answer?.truncated, true);
  assert.equal(answer?.prompt.slice(0, 4001), "o".repeat(4000) + "|");
  const plain = program({ steps: [{ id: "a", promptTemplate: "{{objective}} {{stepId}}" }] });
  assert.equal(nextStepPrompt(plain, null, "passed", { objective: "{{stepId}} $& $1" })?.prompt, "{{stepId}} $& $1 a");
  assert.equal(nextStepPrompt(plain, null, "passed", { objective: 5 })?.prompt, " a");
});

test("errors: invalid program, unknown step, bad outcome", () => {
  assert.throws(() => nextStepPrompt({}, null, "passed"), (error) =>
    error instanceof TypeError && error.message.startsWith("programa inválido: campo obrigatório `id` ausente; "));
  assert.throws(() => nextStepPrompt(program(), "z".repeat(100), "passed"), (error) =>
    error instanceof RangeError && error.message === `step “${"z".repeat(80)}” não existe no programa`);
  assert.throws(() => nextStepPrompt(program(), "a", "ok"), (error) =>
    error instanceof TypeError && error.message === 'resultado do step precisa ser "passed" ou "failed"');
});

test("values: not plain objects, unserialisable, and validators through the command parser", () => {
  assert.deepEqual(validateProgramSchema(new Map()), { ok: false, errors: ["o programa precisa ser um objeto JSON"], warnings: [] });
  const cyclic = /** @type {any} */ (program());
  cyclic.self = cyclic;
  assert.deepEqual(validateProgramSchema(cyclic).ok ? null : validateProgramSchema(cyclic).errors,
    ["o programa não é serializável como JSON"]);
  // The whole program is counted in bytes of its UTF-8, a text as a value.
  const tooLarge = ["programa excede 524288 bytes"];
  const big = program({ description: "d".repeat(600000) });
  assert.deepEqual(validateProgramSchema(big).ok ? null : validateProgramSchema(big).errors, tooLarge);
  const wide = program({ notes: "€".repeat(200000) });
  for (const raw of [wide, JSON.stringify(wide)]) {
    const answer = validateProgramSchema(raw);
    assert.deepEqual(answer.ok ? null : answer.errors, tooLarge);
  }
  /** @param {unknown} validators */
  const withValidators = (validators) =>
    validateProgramSchema(program({ steps: [{ id: "a", promptTemplate: "x", validators }] }));
  const four = withValidators(["npm test\nnode --test", "# nota\ntsc -p .\ncargo test"]);
  assert.deepEqual(four.ok && four.program.steps[0].validators, ["npm test", "node --test", "tsc -p .", "cargo test"]);
  const tenLines = withValidators(Array.from({ length: 5 }, () => "npm test\nnpm run lint"));
  assert.deepEqual(tenLines.ok ? null : tenLines.errors, ["steps[0].validators inválidos: Configure no máximo 5 comandos de validação."]);
  const cases = [
    ["npm test", "steps[0].validators precisa ser uma lista de comandos"],
    [Array(6).fill("npm test"), "steps[0].validators aceita no máximo 5 comandos"],
    [["npm test", 1], "steps[0].validators aceita apenas comandos em texto"],
  ];
  for (const [validators, message] of cases) {
    const answer = withValidators(validators);
    assert.deepEqual(answer.ok ? null : answer.errors, [message]);
  }
  const empty = withValidators([]);
  assert.deepEqual(empty.ok && empty.program.steps[0].validators, []);
});
