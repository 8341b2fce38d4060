// Replays every committed seed of one JavaScript fuzz driver, then a short
// deterministic mutation pass from them, under node --test. Each
// fuzz/js/<target>.test.mjs calls this for its target.
import assert from "node:assert/strict";
import { test } from "node:test";

import { mutate, random, readCorpus } from "./mutate.mjs";

const MUTATIONS = 300;

/** @param {string} target */
export async function replayTarget(target) {
  const driver = await import(`./targets/${target}.mjs`);
  const corpus = readCorpus(target);

  test(`${target}: corpus replay`, () => {
    assert.ok(corpus.length > 0, "the target has seeds");
    for (const { name, data } of corpus) {
      try {
        driver.check(data);
      } catch (error) {
        assert.fail(`${target}/${name}: ${error instanceof Error ? error.message : error}`);
      }
    }
  });

  test(`${target}: seeded mutations`, () => {
    const next = random(20240611);
    const seeds = corpus.map((entry) => entry.data);
    for (let run = 0; run < MUTATIONS; run += 1) {
      const input = mutate(seeds, driver.dictionary ?? [], next);
      try {
        driver.check(input);
      } catch (error) {
        const shown = JSON.stringify(input.toString("utf8"));
        assert.fail(`${target} mutation ${run} (${shown}): ${error instanceof Error ? error.message : error}`);
      }
    }
  });
}
