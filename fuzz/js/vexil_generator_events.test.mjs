// @ts-check
// Fuzz driver of the generator's event handling: mutated agent event lines
// and description counts never make the percent fall or pass 100, and every
// log line stays within 140 characters.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { Generation } from "../../resources/node/vexil-engine/scripts/generate.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const root = mkdtempSync(path.join(tmpdir(), "vexil-fuzz-gen-"));
after(() => rmSync(root, { recursive: true, force: true }));

/** Plays lines into a generation whose output is captured. @param {string[]} lines @param {() => number} rnd @param {string} mode */
function play(lines, rnd, mode) {
  const g = new Generation(root, { mode, language: rnd() < 0.5 ? "en" : "pt-BR" });
  /** @type {any[]} */
  const out = [];
  g.write = (/** @type {any} */ o) => out.push(o);
  g.report("start");
  for (const line of lines) {
    g.event(line);
    if (rnd() < 0.2) {
      const total = Math.floor(rnd() * 50);
      g.s.total = total;
      g.s.described = Math.floor(rnd() * (total + 1));
      g.report(g.s.sawDescribe ? g.s.phase : "describe");
    }
  }
  let last = 0;
  for (const o of out) {
    if (o.type === "progress") {
      assert.ok(o.percent >= last && o.percent <= 100, JSON.stringify(o));
      last = o.percent;
    } else {
      assert.equal(o.type, "log");
      assert.ok(o.text.length <= 140);
    }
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
