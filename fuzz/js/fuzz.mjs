#!/usr/bin/env node
// @ts-check
// Mutation fuzzing of the carried JavaScript parsers, by hand:
//
//   node fuzz/js/fuzz.mjs <target> [seconds=60] [seed]
//   node fuzz/js/fuzz.mjs all 30
//
// Starts from fuzz/js/corpus/<target>/ and checks each mutated input against
// the target's properties; a failing input is written to
// build/fuzz/js-findings/<target>/ and ends the run with status 1. A fixed
// finding goes into the corpus as a regression input.
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { FUZZ_JS_DIR, mutate, random, readCorpus, TARGETS } from "./mutate.mjs";

const [name = "all", secondsText = "60", seedText] = process.argv.slice(2);
const seconds = Number(secondsText);
const seed = seedText === undefined ? Date.now() : Number(seedText);
const targets = name === "all" ? TARGETS : [name];
let failed = false;

for (const target of targets) {
  if (!TARGETS.includes(target)) {
    console.error(`unknown target ${target}; targets: ${TARGETS.join(", ")}`);
    process.exit(2);
  }
  const driver = await import(`./targets/${target}.mjs`);
  const corpus = readCorpus(target).map((entry) => entry.data);
  const next = random(seed);
  const deadline = Date.now() + seconds * 1000;
  let runs = 0;
  while (Date.now() < deadline) {
    const input = mutate(corpus, driver.dictionary ?? [], next);
    runs += 1;
    try {
      driver.check(input);
    } catch (error) {
      const folder = join(FUZZ_JS_DIR, "..", "..", "build", "fuzz", "js-findings", target);
      mkdirSync(folder, { recursive: true });
      const file = join(folder, createHash("sha256").update(input).digest("hex").slice(0, 16));
      writeFileSync(file, input);
      console.error(`${target}: finding after ${runs} runs (seed ${seed}) -> ${file}\n${error instanceof Error ? error.stack : error}`);
      failed = true;
      break;
    }
  }
  console.log(`${target}: ${runs} runs in ${seconds} s, seed ${seed}`);
}
process.exit(failed ? 1 : 0);
