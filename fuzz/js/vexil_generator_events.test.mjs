// @ts-check
// Fuzz driver of the generator's event handling: mutated agent event lines
// and description counts never make the percent fall or pass 100; every
// tool call gives exactly one log line of at most 140 characters on one
// line, and nothing else does; progress lines name a known phase with its
// label, never repeat the line before, and count what was described; and
// the agent's last assistant message decides its error and final text.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { Generation } from "../../resources/node/vexil-engine/scripts/generate.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const root = mkdtempSync(path.join(tmpdir(), "vexil-fuzz-gen-"));
after(() => rmSync(root, { recursive: true, force: true }));

const PHASES = new Set(["start", "scan", "structure", "describe", "build", "recent", "done"]);

/** A line as the generator reads it: an object, or nothing. @param {string} line */
function parsed(line) {
  const text = line.trim();
  if (!text.startsWith("{")) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Plays lines into a generation whose output is captured. @param {string[]} lines @param {() => number} rnd @param {string} mode */
function play(lines, rnd, mode) {
  const language = rnd() < 0.5 ? "en" : "pt-BR";
  const g = new Generation(root, { mode, language });
  /** @type {any[]} */
  const out = [];
  g.write = (/** @type {any} */ o) => out.push(o);
  g.report("start");
  let calls = 0;
  /** @type {any} */
  let lastAssistant = null;
  for (const line of lines) {
    const e = parsed(line);
    if (e?.type === "tool_execution_start") calls++;
    if (e?.type === "message_end" && e.message?.role === "assistant") lastAssistant = e.message;
    const before = out.length;
    g.event(line);
    if (e?.type !== "tool_execution_start") assert.equal(out.filter((o, i) => i >= before && o.type === "log").length, 0, line);
    if (rnd() < 0.2) {
      const total = Math.floor(rnd() * 50);
      g.s.total = total;
      g.s.described = Math.floor(rnd() * (total + 1));
      g.report(g.s.sawDescribe ? g.s.phase : "describe");
    }
  }
  let last = 0;
  let previous = "";
  let logs = 0;
  for (const o of out) {
    if (o.type === "progress") {
      assert.ok(Number.isInteger(o.percent) && o.percent >= last && o.percent <= 100, JSON.stringify(o));
      last = o.percent;
      assert.ok(PHASES.has(o.phase), JSON.stringify(o));
      assert.ok(typeof o.label === "string" && o.label.length > 0, JSON.stringify(o));
      assert.ok(o.described >= 0 && o.described <= Math.max(o.total, 0), JSON.stringify(o));
      if (o.phase === "describe" && o.total > 0) assert.ok(o.label.endsWith(" (" + o.described + "/" + o.total + ")"), o.label);
      const text = JSON.stringify(o);
      assert.notEqual(text, previous, "a progress line repeated");
      previous = text;
    } else {
      assert.equal(o.type, "log");
      // Its first line: up to a line feed, as the agent's events are split (a lone carriage return stays).
      assert.ok(typeof o.text === "string" && o.text.length <= 140 && !o.text.includes("\n"), JSON.stringify(o));
      logs++;
    }
  }
  assert.equal(logs, calls, "one log line per tool call");
  // The last assistant message decides: an error (its own text or a default), or its text.
  if (lastAssistant?.stopReason === "error" || lastAssistant?.stopReason === "aborted") {
    assert.ok(typeof g.agentError === "string" && g.agentError.length > 0);
    if (typeof lastAssistant.errorMessage === "string" && lastAssistant.errorMessage) assert.equal(g.agentError, lastAssistant.errorMessage);
  } else if (lastAssistant) {
    const said = (Array.isArray(lastAssistant.content) ? lastAssistant.content : [])
      .filter((/** @type {any} */ c) => c?.type === "text").map((/** @type {any} */ c) => String(c.text)).join("\n").trim();
    if (said) {
      assert.equal(g.finalText, said);
      assert.equal(g.agentError, null);
    }
  } else {
    assert.equal(g.finalText, "");
    assert.equal(g.agentError, null);
  }
}

test("seeds and mutations of event streams", () => {
  for (const seed of corpus("vexil_generator_events")) {
    const rnd = random(seed.name.length * 7243);
    const lines = seed.text.split("\n");
    for (const mode of ["map", "update", "blueprint"]) play(lines, rnd, mode);
    for (let i = 0; i < RUNS; i++) {
      const mutated = lines.map((l) => (rnd() < 0.3 ? mutate(l, rnd) : l));
      const shuffled = rnd() < 0.5 ? mutated.sort(() => rnd() - 0.5) : mutated;
      play(shuffled, rnd, ["map", "update", "blueprint"][i % 3]);
    }
  }
});
