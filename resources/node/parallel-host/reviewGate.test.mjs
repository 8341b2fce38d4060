// node --test suite of the review decision and the evidence checks.
import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import { scratch } from "../../../tests/fixtures/builder/repo.mjs";
import { fifoAt } from "../../../tests/fixtures/fifo.mjs";
import {
  builderReviewDecision,
  parseBuilderCommitEvidence,
  parseBuilderFileEvidence,
  parseBuilderVerdict,
  verifyBuilderEvidencePath,
} from "./reviewGate.mjs";

const SHA = "ab".repeat(20);

function candidateFolder() {
  const folder = scratch("candidate-");
  mkdirSync(join(folder, "src"));
  writeFileSync(join(folder, "src", "a.ts"), "const a = 1;\r\n\r\nexport { a };\n");
  writeFileSync(join(folder, "bin.dat"), Buffer.from([0xff, 0xfe, 0x00]));
  const outside = scratch("outside-");
  writeFileSync(join(outside, "x.txt"), "x\n");
  symlinkSync(join(outside, "x.txt"), join(folder, "escape.txt"));
  symlinkSync(join(folder, "src", "a.ts"), join(folder, "inside-link.ts"));
  return folder;
}

describe("parsing", () => {
  test("verdict", () => {
    const cases = [
      ["RESULTADO_BUILDER: PASS", "PASS"],
      ["x\nresultado_builder :  changes\n", "CHANGES"],
      ["(RESULTADO_BUILDER:BLOCKED)", "BLOCKED"],
      ["XRESULTADO_BUILDER: PASS", null],
      ["_RESULTADO_BUILDER: PASS", null],
      ["RESULTADO_BUILDER: PASSED", null],
      ["RESULTADO_BUILDER: PASS_X", null],
      ["RESULTADO_BUILDER:\nPASS", null],
      ["RESULTADO_BUILDER: talvez\nRESULTADO_BUILDER: CHANGES", "CHANGES"],
      ["", null],
    ];
    for (const [reply, verdict] of cases) assert.equal(parseBuilderVerdict(reply), verdict, reply);
  });

  test("commit evidence", () => {
    const upper = SHA.toUpperCase();
    const cases = [
      [`EVIDÊNCIA: SHA256=${SHA}`, SHA],
      [`  evidencia :sha256 = :${upper}\n`, SHA],
      [`EVIDÊNCIA: SHA256=${SHA}a`, SHA + "a"],
      [`EVIDÊNCIA: SHA256=${SHA}g`, null],
      [`EVIDÊNCIA: SHA256=${"a".repeat(65)}`, null],
      [`EVIDÊNCIA: SHA256=${"a".repeat(39)}`, null],
      [`nota EVIDÊNCIA: SHA256=${SHA}`, null],
      [`x\nEVIDÊNCIA: SHA256=${"c".repeat(40)}\nEVIDÊNCIA: SHA256=${SHA}`, "c".repeat(40)],
    ];
    for (const [reply, commit] of cases) assert.equal(parseBuilderCommitEvidence(reply), commit, reply);
  });

  test("file evidence: separators, descriptions, the first eight", () => {
    const reply = [
      "EVIDÊNCIA: src/a.ts:1 — constante declarada",
      "  evidencia: src/b.ts:20 - ok ",
      "EVIDENCIA : c.md:3: título",
      "EVIDÊNCIA: SHA256=" + SHA,
      "EVIDÊNCIA: d.ts:4 —   ",
      "EVIDÊNCIA: has space.ts:1 — x",
      `EVIDÊNCIA: e.ts:5 — ${"d".repeat(300)}`,
      ...Array.from({ length: 6 }, (_, i) => `EVIDÊNCIA: f${i}.ts:${i + 1} — item`),
    ].join("\r\n");
    const items = parseBuilderFileEvidence(reply);
    assert.equal(items.length, 8);
    assert.deepEqual(items.slice(0, 3), [
      { path: "src/a.ts", line: 1, description: "constante declarada" },
      { path: "src/b.ts", line: 20, description: "ok" },
      { path: "c.md", line: 3, description: "título" },
    ]);
    assert.equal(items[3].description.length, 240);
    assert.equal(items[7].path, "f3.ts");
  });
});

describe("verifyBuilderEvidencePath", () => {
  test("only an existing non-blank line inside the candidate", (t) => {
    const folder = candidateFolder();
    fifoAt(t, join(folder, "pipe.ts"));
    const cases = [
      ["src/a.ts", 1, true],
      ["src/a.ts", 3, true],
      ["src/a.ts", 2, false],
      ["src/a.ts", 4, false],
      ["src/a.ts", 5, false],
      ["src/a.ts", 0, false],
      ["src/a.ts", 1.5, false],
      ["src/../src/a.ts", 1, false],
      ["./src/a.ts", 1, false],
      ["src//a.ts", 1, false],
      ["src\\a.ts", 1, false],
      [join(folder, "src/a.ts"), 1, false],
      ["escape.txt", 1, false],
      ["inside-link.ts", 1, true],
      ["bin.dat", 1, false],
      ["src", 1, false],
      ["pipe.ts", 1, false],
      ["missing.ts", 1, false],
      ["", 1, false],
    ];
    for (const [path, line, expected] of cases) {
      assert.equal(verifyBuilderEvidencePath(folder, path, line), expected, `${path}:${line}`);
    }
    assert.equal(verifyBuilderEvidencePath("", "src/a.ts", 1), false);
  });
});

describe("builderReviewDecision", () => {
  const tasks = [
    { id: "w", role: "implementation" },
    { id: "r1", role: "review", outputMode: "analysis" },
    { id: "r2", role: "testing", outputMode: "analysis" },
  ];
  const pass = (sha = SHA, line = "src/a.ts:1") =>
    `RESULTADO_BUILDER: PASS\nEVIDÊNCIA: SHA256=${sha}\nEVIDÊNCIA: ${line} — conferido`;

  test("gates", () => {
    const folder = candidateFolder();
    const decide = (r1, r2, extra = {}) =>
      builderReviewDecision(
        tasks,
        [
          { taskId: "w", assistantReply: "RESULTADO_BUILDER: BLOCKED", succeeded: true },
          { taskId: "r1", assistantReply: r1, succeeded: true, ...(extra.r1 ?? {}) },
          { taskId: "r2", assistantReply: r2, succeeded: extra.r2Failed ? false : true },
        ],
        SHA.toUpperCase(),
        folder,
      );
    const cases = [
      [[pass(), pass()], "review-passed"],
      [[pass(), "RESULTADO_BUILDER: PASS"], "missing-review-verdict"],
      [[pass(), pass("c".repeat(40))], "missing-review-verdict"],
      [[pass(), pass(SHA, "src/a.ts:2")], "missing-review-verdict"],
      [[pass(), `${pass()}\nEVIDÊNCIA: src/../a.ts:1 — x`], "missing-review-verdict"],
      [[pass(), "RESULTADO_BUILDER: CHANGES"], "changes-required"],
      [["RESULTADO_BUILDER: BLOCKED", "RESULTADO_BUILDER: CHANGES"], "blocked"],
      [[pass(), pass(), { r2Failed: true }], "missing-review-verdict"],
      [[pass(), "RESULTADO_BUILDER: BLOCKED", { r2Failed: true }], "blocked"],
      [[pass(), pass(), { r1: { integrityError: "mudou" } }], "missing-review-verdict"],
    ];
    for (const [[r1, r2, extra], gate] of cases) assert.equal(decide(r1, r2, extra).gate, gate, `${r1} | ${r2}`);

    const receipts = decide(pass(), `${pass()}\nEVIDÊNCIA: src/a.ts:2 — vazio`, { r1: { integrityError: "mudou" } }).reviewers;
    assert.deepEqual(receipts, [
      { taskId: "r1", verdict: "PASS", evidenceCommit: SHA, evidence: [{ path: "src/a.ts", line: 1, description: "conferido" }], integrityError: "mudou", valid: false },
      { taskId: "r2", verdict: "PASS", evidenceCommit: SHA, evidence: [{ path: "src/a.ts", line: 1, description: "conferido" }], valid: false },
    ]);
  });

  test("no reviewer, no candidate or no folder: missing verdict without receipts", () => {
    const folder = candidateFolder();
    assert.deepEqual(builderReviewDecision([{ id: "w" }], [], SHA, folder), { gate: "missing-review-verdict", reviewers: [] });
    assert.deepEqual(builderReviewDecision(tasks, [], "", folder), { gate: "missing-review-verdict", reviewers: [] });
    assert.deepEqual(builderReviewDecision(tasks, [], SHA, undefined), { gate: "missing-review-verdict", reviewers: [] });
    const unrun = builderReviewDecision(tasks, [], SHA, folder);
    assert.deepEqual(unrun.reviewers.map((r) => [r.taskId, r.verdict, r.valid]), [["r1", null, false], ["r2", null, false]]);
  });
});
