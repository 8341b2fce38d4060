import { describe, expect, it } from "vitest";
import { BATCH_INTERVAL_MS, batchRows, FEW_ROWS, newRowBatch } from "./batched_rows";

describe("rows drawn while a turn runs", () => {
  // Each step: [rows, first key, live, now] -> [count drawn, due].
  const cases: [string, [number, unknown, boolean, number][], [number, number | null][]][] = [
    ["a list at rest draws every row at once", [[3, "a", false, 0], [5, "a", false, 10]], [[3, null], [5, null]]],
    [
      "a backlog of a running turn waits for the next batch; the rows drawn stay",
      [[3, "a", true, 0], [4 + FEW_ROWS, "a", true, 10], [9 + FEW_ROWS, "a", true, 100], [10 + FEW_ROWS, "a", true, 250]],
      [[3, null], [3, BATCH_INTERVAL_MS], [3, BATCH_INTERVAL_MS], [10 + FEW_ROWS, null]],
    ],
    [
      "a few rows of a running turn join at once, between batches too",
      [[3, "a", true, 0], [4, "a", true, 10], [4 + FEW_ROWS, "a", true, 20], [5 + FEW_ROWS, "a", true, 30], [6 + 2 * FEW_ROWS, "a", true, 40]],
      [[3, null], [4, null], [4 + FEW_ROWS, null], [5 + FEW_ROWS, null], [5 + FEW_ROWS, BATCH_INTERVAL_MS]],
    ],
    ["the first rows of a turn are drawn at once", [[3, "a", false, 0], [4, "a", true, 5]], [[3, null], [4, null]]],
    ["the turn's end draws what waited", [[3, "a", true, 0], [4 + FEW_ROWS, "a", true, 10], [4 + FEW_ROWS, "a", false, 20]], [[3, null], [3, 250], [4 + FEW_ROWS, null]]],
    ["a row gone is not drawn", [[3, "a", true, 0], [2, "a", true, 10]], [[3, null], [2, null]]],
    ["another list starts afresh", [[3, "a", true, 0], [9, "b", true, 10]], [[3, null], [9, null]]],
  ];
  for (const [name, steps, expected] of cases) {
    it(name, () => {
      const batch = newRowBatch();
      const got = steps.map(([length, first, live, now]) => {
        const { count, due } = batchRows(batch, length, first, live, now);
        return [count, due];
      });
      expect(got).toEqual(expected);
    });
  }
});
