import { describe, expect, it } from "vitest";
import { afterScroll, newFollowState, unseen } from "./follow";

describe("following a conversation's end", () => {
  const cases: [string, { fromEnd: number; ours: boolean }[], boolean][] = [
    ["starts at the end", [], true],
    ["the user scrolls up", [{ fromEnd: 400, ours: false }], false],
    ["content grows under a following list (its own write)", [{ fromEnd: 900, ours: true }], true],
    ["a re-measured row above keeps the view (its own write)", [{ fromEnd: 30000, ours: true }], true],
    ["the user comes back to the end", [{ fromEnd: 400, ours: false }, { fromEnd: 10, ours: false }], true],
    ["the list's own write near the end after the user left", [{ fromEnd: 400, ours: false }, { fromEnd: 2, ours: true }], true],
    ["the list's own write away from the end keeps it left", [{ fromEnd: 400, ours: false }, { fromEnd: 900, ours: true }], false],
  ];
  for (const [name, scrolls, pinned] of cases) {
    it(name, () => {
      const state = newFollowState();
      for (const s of scrolls) afterScroll(state, { ...s, lastKey: 10 });
      expect(state.pinned).toBe(pinned);
    });
  }

  it("counts the items that arrived below since the user left the end", () => {
    const state = newFollowState();
    expect(unseen(state, [1, 2, 3])).toBe(0);
    afterScroll(state, { fromEnd: 500, ours: false, lastKey: 3 });
    expect(unseen(state, [1, 2, 3, 4, 5, 6])).toBe(3);
    // Older history read at the top does not count.
    expect(unseen(state, [-3, -2, -1, 1, 2, 3, 4])).toBe(1);
    afterScroll(state, { fromEnd: 600, ours: false, lastKey: 6 });
    expect(unseen(state, [1, 2, 3, 4, 5, 6])).toBe(3);
    afterScroll(state, { fromEnd: 0, ours: false, lastKey: 6 });
    expect(unseen(state, [1, 2, 3, 4, 5, 6, 7])).toBe(0);
  });
});
