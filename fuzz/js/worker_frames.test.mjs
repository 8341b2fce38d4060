// @ts-check
// The worker's line scanner against a plain reading of the whole output at
// once (split at each line feed, a line longer than the bound left out,
// each other line read as JSON): the same terminal flag, the same last
// assistant reply, the same token totals and, within rounding, the same
// cost, however the output is cut into chunks.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createWorkerFrameScanner, MAX_FRAME_CHARS } from "../../resources/node/parallel-host/workerProcess.mjs";
import { safeWorkerReply } from "../../resources/node/parallel-host/workerReply.mjs";
import { fuzz } from "./fuzz.mjs";

/** @param {string} text @param {number[]} cuts @param {number} bound */
function scan(text, cuts, bound) {
  const scanner = createWorkerFrameScanner({ maxLineChars: bound });
  let start = 0;
  for (const cut of cuts) {
    scanner.push(text.slice(start, cut));
    start = cut;
  }
  scanner.push(text.slice(start));
  scanner.finish();
  return { terminal: scanner.sawTerminalAgentEnd, reply: scanner.reply, usage: scanner.usage };
}

/** @param {unknown} v @returns {v is Record<string, any>} */
const isRecord = (v) => typeof v === "object" && v !== null && !Array.isArray(v);
/** @param {unknown} v @returns {v is number} */
const countable = (v) => typeof v === "number" && Number.isFinite(v) && v >= 0;

/** An assistant message's reply text. @param {Record<string, any>} message */
function replyOf(message) {
  /** @type {string[]} */
  const parts = [];
  if (typeof message.content === "string") parts.push(message.content);
  else if (Array.isArray(message.content)) {
    for (const block of message.content) {
      if (isRecord(block) && block.type === "text" && typeof block.text === "string") parts.push(block.text);
    }
  }
  const text = parts.map((part) => part.trim()).filter(Boolean).join("\n");
  return text === "" && typeof message.errorMessage === "string" ? safeWorkerReply(message.errorMessage) : text;
}

/** The plain reading of the whole output. @param {string} text @param {number} bound */
function whole(text, bound) {
  let terminal = false;
  let reply = "";
  /** @type {Record<string, number[]>} */
  const seen = { input: [], output: [], totalTokens: [], cost: [] };
  for (const line of text.split("\n")) {
    if (line.length > bound) continue;
    let frame;
    try {
      frame = JSON.parse(line);
    } catch {
      continue;
    }
    if (!isRecord(frame) || !isRecord(frame.message)) {
      if (isRecord(frame) && frame.type === "agent_end" && frame.isTerminal === true) terminal = true;
      continue;
    }
    if (frame.type === "agent_end" && frame.isTerminal === true) terminal = true;
    else if (frame.type === "message_end" && frame.message.role === "assistant") reply = replyOf(frame.message) || reply;
    else if (frame.type === "turn_end" && isRecord(frame.message.usage)) {
      const usage = frame.message.usage;
      for (const key of ["input", "output", "totalTokens"]) if (countable(usage[key])) seen[key].push(Math.floor(usage[key]));
      if (isRecord(usage.cost) && countable(usage.cost.total)) seen.cost.push(usage.cost.total);
    }
  }
  const counted = Object.values(seen).some((values) => values.length > 0);
  /** @param {number[]} values */
  const sum = (values) => (values.length ? Math.min(Number.MAX_SAFE_INTEGER, values.reduce((a, b) => a + b, 0)) : null);
  const usage = counted
    ? { inputTokens: sum(seen.input), outputTokens: sum(seen.output), totalTokens: sum(seen.totalTokens), costUsd: seen.cost }
    : null;
  return { terminal, reply, usage };
}

/** @param {string} text @param {number} bound */
function check(text, bound) {
  const got = scan(text, [], bound);
  const want = whole(text, bound);
  assert.equal(got.terminal, want.terminal, "terminal");
  assert.equal(got.reply, want.reply, "reply");
  assert.equal(got.usage === null, want.usage === null, "usage reported");
  if (got.usage === null || want.usage === null) return got;
  const { costUsd, ...tokens } = got.usage;
  const { costUsd: costs, ...wantTokens } = want.usage;
  assert.deepEqual(tokens, wantTokens, "token totals");
  if (costs.length === 0) assert.equal(costUsd, null, "cost");
  else {
    const exact = Math.min(Number.MAX_VALUE, costs.reduce((a, b) => a + b, 0));
    // Each turn's sum is rounded to 1e-12.
    assert.ok(costUsd !== null && Math.abs(costUsd - exact) <= costs.length * 1e-12 + exact * 1e-9, `cost ${costUsd} of ${costs}`);
  }
  return got;
}

/** @param {string} text */
function property(text) {
  let seed = text.length * 2654435761 + (text.charCodeAt(0) || 7);
  const cuts = [];
  for (let at = 0; at < text.length; ) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    at += 1 + (seed % 17);
    if (at < text.length) cuts.push(at);
  }
  for (const bound of [MAX_FRAME_CHARS, 1 + (seed % 160)]) {
    const answer = check(text, bound);
    assert.deepEqual(scan(text, cuts, bound), answer);
    assert.deepEqual(scan(text, Array.from({ length: text.length }, (_, i) => i), bound), answer);
  }
}

test("worker_frames", () => fuzz("worker_frames", property, 1000));
