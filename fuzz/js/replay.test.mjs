// Replays every committed seed of the JavaScript fuzz drivers, then a short
// deterministic mutation pass from them, under node --test.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { mutate, random, readCorpus, TARGETS } from "./mutate.mjs";

const MUTATIONS = 300;

for (const target of TARGETS) {
  describe(target, async () => {
    const driver = await import(`./targets/${target}.mjs`);
    const corpus = readCorpus(target);

    test("corpus replay", () => {
      assert.ok(corpus.length > 0, "the target has seeds");
      for (const { name, data } of corpus) {
        try {
          driver.check(data);
        } catch (error) {
          assert.fail(`${target}/${name}: ${error instanceof Error ? error.message : error}`);
        }
      }
    });

    test("seeded mutations", () => {
      const next = random(20240611);
      const seeds = corpus.map((entry) => entry.data);
      for (let run = 0; run < MUTATIONS; run += 1) {
        const input = mutate(seeds, driver.dictionary ?? [], next);
        try {
          driver.check(input);
        } catch (error) {
          assert.fail(`${target} mutation ${run} (${JSON.stringify(input.toString("utf8"))}): ${error instanceof Error ? error.message : error}`);
        }
      }
    });
  });
}
