// @ts-check
// Properties of the reviewer verdict, commit evidence and file:line parsing,
// and of the decision over two reviewers giving the same reply.
import assert from "node:assert/strict";
import { test } from "node:test";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import {
  builderReviewDecision,
  parseBuilderCommitEvidence,
  parseBuilderFileEvidence,
  parseBuilderVerdict,
  verifyBuilderEvidencePath,
} from "../../resources/node/parallel-host/reviewGate.mjs";
import { fuzz } from "./fuzz.mjs";

const CANDIDATE = "0123456789abcdef0123456789abcdef01234567";

let folder = "";
function candidateFolder() {
  if (folder !== "") return folder;
  folder = mkdtempSync(join(tmpdir(), "tarvo-fuzz-review-"));
  mkdirSync(join(folder, "src"));
  writeFileSync(join(folder, "src", "app.js"), "const app = 1;\n\nexport { app };\n");
  process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

/** @param {string} reply */
function property(reply) {
  const verdict = parseBuilderVerdict(reply);
  assert.ok(verdict === null || ["PASS", "CHANGES", "BLOCKED"].includes(verdict));
  if (verdict !== null) assert.ok(reply.toUpperCase().includes("RESULTADO_BUILDER"));

  const commit = parseBuilderCommitEvidence(reply);
  if (commit !== null) {
    assert.match(commit, /^[0-9a-f]{40,64}$/);
    assert.ok(reply.toLowerCase().includes(commit));
  }

  const items = parseBuilderFileEvidence(reply);
  assert.ok(items.length <= 8);
  const root = candidateFolder();
  for (const item of items) {
    assert.match(item.path, /^[^\s:]+$/);
    assert.ok(Number.isInteger(item.line) && item.line >= 0);
    assert.ok(item.description.length > 0 && item.description.length <= 240);
    assert.equal(item.description, item.description.trim());
    if (verifyBuilderEvidencePath(root, item.path, item.line)) {
      assert.ok(item.line >= 1);
      assert.ok(!item.path.split("/").some((part) => part === ".." || part === "." || part === ""));
    }
  }

  const tasks = [{ id: "w" }, { id: "r1", role: "review" }, { id: "r2", role: "security" }];
  const reports = ["r1", "r2"].map((taskId) => ({ taskId, assistantReply: reply, succeeded: true }));
  const decision = builderReviewDecision(tasks, reports, CANDIDATE, root);
  assert.ok(["review-passed", "changes-required", "blocked", "missing-review-verdict"].includes(decision.gate));
  assert.equal(decision.reviewers.length, 2);
  for (const receipt of decision.reviewers) {
    assert.equal(receipt.verdict, verdict);
    assert.equal(receipt.evidenceCommit, commit);
    assert.ok(receipt.evidence.length <= items.length);
  }
  if (decision.gate === "review-passed") {
    assert.equal(verdict, "PASS");
    assert.equal(commit, CANDIDATE);
    assert.ok(decision.reviewers.every((receipt) => receipt.valid && receipt.evidence.length > 0));
  }
  if (verdict === "BLOCKED") assert.equal(decision.gate, "blocked");
  if (verdict === "CHANGES") assert.equal(decision.gate, "changes-required");
}

test("review_decision", () => fuzz("review_decision", property, 2000));
