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
      for (const s of scrolls) afterScroll(state, { ...s, count: 10 });
      expect(state.pinned).toBe(pinned);
    });
  }

  it("counts the items that arrived since the user left the end", () => {
    const state = newFollowState();
    expect(unseen(state, 10)).toBe(0);
    afterScroll(state, { fromEnd: 500, ours: false, count: 10 });
    expect(unseen(state, 13)).toBe(3);
    afterScroll(state, { fromEnd: 600, ours: false, count: 13 });
    expect(unseen(state, 13)).toBe(3);
    afterScroll(state, { fromEnd: 0, ours: false, count: 13 });
    expect(unseen(state, 20)).toBe(0);
  });
});
