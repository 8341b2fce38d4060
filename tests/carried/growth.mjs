// @ts-check
// Growth checks for the carried scripts' tests: a step over an input `times`
// as large must cost under three times `times` the best of three runs on the
// input, plus 500 ms of noise (the best of two runs of the large one). A small
// input stays in the processor's caches, where a large one does not: a cost
// that grows in proportion was seen at 26 times the input for 8 times as much,
// and one of 4 ms at 389 ms on a clean clone.
// Processor time, so that a busy machine's waits do not count; a cost growing
// with the square of the input fails by far.
import assert from "node:assert/strict";

/** The processor time this process has spent, in ms. */
export function cpuMs() {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
}

/**
 * @param {(size: number) => number} took the processor ms one run on an input of `size` cost
 * @param {number} size @param {number} times @param {string} [label]
 */
export function assertProportional(took, size, times, label) {
  const small = Math.min(took(size), took(size), took(size));
  const bound = 3 * times * small + 500;
  // The large input is run again only where its first run exceeded the bound:
  // the process's time counts the collector's and the compiler's threads,
  // which a busy machine can stretch once; a cost growing with the square
  // of the input exceeds it every time.
  let large = took(times * size);
  if (large >= bound) large = Math.min(large, took(times * size));
  const said = `${small.toFixed(0)} ms, ${times}x the input ${large.toFixed(0)} ms`;
  assert.ok(large < bound, label ? `${label}: ${said}` : said);
}
