import { describe, expect, it } from "vitest";
import { placeRows, SPARE_STEP, type Room } from "./end_anchor";

describe("where a conversation's rows lie", () => {
  const none: Room = { height: 0, margin: 0 };

  it("at rest, or shorter than the view, the rows start at the top with no room to spare", () => {
    expect(placeRows({ height: 90_000, margin: 40_000 }, 50_000, 800, false, true)).toEqual({ height: 50_000, margin: 0 });
    expect(placeRows(none, 500, 800, true, true)).toEqual({ height: 500, margin: 0 });
  });

  it("following the end, the rows end where the spacer ends, which grows in coarse steps", () => {
    const first = placeRows(none, 10_000, 800, true, true);
    expect(first.height % SPARE_STEP).toBe(0);
    expect(first.height).toBeGreaterThanOrEqual(10_000 + 4 * 800);
    expect(first.margin).toBe(first.height - 10_000);
    // More rows: the same spacer while they fit, the first row higher up.
    const more = placeRows(first, 12_000, 800, true, true);
    expect(more).toEqual({ height: first.height, margin: first.height - 12_000 });
    // Rows past the spacer: a larger one.
    const grown = placeRows(more, first.height + 1, 800, true, true);
    expect(grown.height).toBeGreaterThan(first.height);
    expect(grown.margin).toBe(grown.height - first.height - 1);
  });

  it("once the user left the end, the rows stay where they were and the spacer grows below them", () => {
    const pinned = placeRows(none, 10_000, 800, true, true);
    // The same rows: nothing moves.
    expect(placeRows(pinned, 10_000, 800, true, false)).toEqual(pinned);
    // More rows below: the first row stays, the spacer grows in a step.
    const left = placeRows(pinned, 11_000, 800, true, false);
    expect(left.margin).toBe(pinned.margin);
    expect(left.height % SPARE_STEP).toBe(0);
    expect(left.height).toBeGreaterThanOrEqual(pinned.margin + 11_000);
    expect(placeRows(left, 11_500, 800, true, false)).toEqual(left);
    // Back at the end: against the end again.
    expect(placeRows(left, 11_500, 800, true, true).margin).toBe(left.height - 11_500);
  });

  it("a spacer far larger than its rows is made anew", () => {
    const shrunk = placeRows({ height: 1_000_000, margin: 0 }, 20_000, 800, true, true);
    expect(shrunk.height).toBeLessThan(2 * 20_000 + 8 * 800);
  });
});
