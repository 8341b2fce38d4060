// Whether a conversation follows its end: a pure record of one list's scroll
// state, kept by its owner (one per chat) so that each chat comes back where
// the user left it. The list follows new output while the user is at the
// end, stops when the user scrolls away, and counts what arrived since.
//
//   const follow = newFollowState();
//   afterScroll(follow, { fromEnd: 300, ours: false, count: 40 });  // the user scrolled up
//   unseen(follow, 43);                                              // 3 new items below

export type RowKey = number | string;

export interface FollowState {
  pinned: boolean;
  // Items in the list when the user left its end.
  seen: number;
  // Where the list stood when it last left the screen (null: at its end).
  top: number | null;
  // Measured row heights, reused when the list is drawn again.
  sizes: Map<RowKey, number>;
}

// Within these many pixels of the bottom the list counts as at its end.
export const PINNED_WITHIN = 48;

export function newFollowState(): FollowState {
  return { pinned: true, seen: 0, top: null, sizes: new Map() };
}

// A scroll event: `ours` when the list itself moved (following, or keeping a
// re-measured row from moving what is on screen); only the user's own
// scrolls (wheel, keys, scroll bar, a script) leave the end or come back.
export function afterScroll(state: FollowState, scroll: { fromEnd: number; ours: boolean; count: number }): void {
  const atEnd = scroll.fromEnd < PINNED_WITHIN;
  if (atEnd) state.pinned = true;
  else if (!scroll.ours && state.pinned) {
    state.pinned = false;
    state.seen = scroll.count;
  }
}

// New items below the view since the user left the end.
export function unseen(state: FollowState, count: number): number {
  return state.pinned ? 0 : Math.max(0, count - state.seen);
}
