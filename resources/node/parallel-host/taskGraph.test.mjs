// node --test suite of the Builder task graph and the correction checkpoint.
import assert from "node:assert/strict";
import { test } from "node:test";

import { normalizeBuilderResume, validateBuilderTaskGraph } from "./taskGraph.mjs";

const writer = (id, dependsOn = []) => ({ id, role: "implementation", dependsOn });
const reviewer = (id, dependsOn, extra = {}) => ({ id, role: "review", outputMode: "analysis", dependsOn, ...extra });

test("task graph reasons, in order", () => {
  const cases = [
    [{}, "invalid-tasks"],
    [[writer("a")], "writer-and-reviewer-required"],
    [[reviewer("r", [])], "writer-and-reviewer-required"],
    [[writer("a"), reviewer("r", ["a"], { outputMode: "changes" })], "reviewer-must-be-read-only"],
    [[writer("a"), writer("b"), reviewer("r", ["a", "b"])], "writers-must-be-chained"],
    [[writer("a"), writer("b", ["a"]), reviewer("r", ["b"])], "reviewer-must-depend-on-all-writers"],
    [[writer("a"), { id: "p", role: "planning", outputMode: "analysis" }, writer("b", ["a"]), reviewer("r", ["a", "b"]), reviewer("t", ["b", "a"], { role: "testing" })], null],
  ];
  for (const [tasks, reason] of cases) {
    assert.deepEqual(validateBuilderTaskGraph(tasks), reason === null ? { ok: true } : { ok: false, reason }, reason);
  }
});

test("correction checkpoint", () => {
  const candidate = "A".repeat(40);
  const base = "b".repeat(64);
  const branch = (task, goal = "g1") => `vund-studio/goal-${goal}/task-${task}`;
  assert.equal(normalizeBuilderResume(undefined, "g1"), null);
  assert.equal(normalizeBuilderResume(null, "g1"), null);
  assert.deepEqual(normalizeBuilderResume({ candidateCommit: candidate, targetBaseCommit: base, recoveryBranches: [branch("w1"), branch("w2")] }, "g1"), {
    candidateCommit: "a".repeat(40), targetBaseCommit: base, recoveryBranches: [branch("w1"), branch("w2")],
  });
  const invalid = "Checkpoint de recuperação do Builder inválido.";
  const foreign = "Branches de recuperação não pertencem a este objetivo.";
  const cases = [
    ["x", invalid],
    [[], invalid],
    [{ candidateCommit: "zz", targetBaseCommit: base, recoveryBranches: [branch("w")] }, invalid],
    [{ candidateCommit: candidate, targetBaseCommit: base, recoveryBranches: [] }, invalid],
    [{ candidateCommit: candidate, targetBaseCommit: base, recoveryBranches: Array.from({ length: 7 }, (_, i) => branch(`w${i}`)) }, invalid],
    [{ candidateCommit: candidate, targetBaseCommit: base, recoveryBranches: [branch("w"), branch("w")] }, foreign],
    [{ candidateCommit: candidate, targetBaseCommit: base, recoveryBranches: [branch("w", "g2")] }, foreign],
    [{ candidateCommit: candidate, targetBaseCommit: base, recoveryBranches: [3] }, foreign],
  ];
  for (const [value, message] of cases) assert.throws(() => normalizeBuilderResume(value, "g1"), { message }, JSON.stringify(value));
});
