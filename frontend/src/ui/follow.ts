// Whether a conversation follows its end: a pure record of one list's scroll
// state, kept by its owner (one per chat) so that each chat comes back where
// the user left it. The list follows new output while the user is at the
// end, stops when the user scrolls away, and counts what arrived since.
//
//   const follow = newFollowState();
//   afterScroll(follow, { fromEnd: 300, ours: false, lastKey: 40 });  // the user scrolled up
//   unseen(follow, keys);                                              // the items after key 40

import type { Anchor } from "./end_anchor";

export type RowKey = number | string;

export interface FollowState {
  pinned: boolean;
  // The last item when the user left the end (new ones come after it;
  // older history read meanwhile comes before and does not count).
  seenKey: RowKey | null;
  // Once the user left the end: the row at the top of the view and how far
  // below the view's top it starts (null: at the end).
  anchor: Anchor | null;
  // Measured row heights, reused when the list is drawn again.
  sizes: Map<RowKey, number>;
}

// Within these many pixels of the bottom the list counts as at its end.
export const PINNED_WITHIN = 48;

export function newFollowState(): FollowState {
  return { pinned: true, seenKey: null, anchor: null, sizes: new Map() };
}

// A scroll event: `ours` when the list itself moved (following, or keeping a
// re-measured row from moving what is on screen); only the user's own
// scrolls (wheel, keys, scroll bar, a script) leave the end or come back.
export function afterScroll(state: FollowState, scroll: { fromEnd: number; ours: boolean; lastKey: RowKey | null }): void {
  const atEnd = scroll.fromEnd < PINNED_WITHIN;
  if (atEnd) state.pinned = true;
  else if (!scroll.ours && state.pinned) {
    state.pinned = false;
    state.seenKey = scroll.lastKey;
  }
}

// New items below the view since the user left the end: those after the
// last one seen (keys in list order).
export function unseen(state: FollowState, keys: readonly RowKey[]): number {
  if (state.pinned || state.seenKey === null) return 0;
  const at = keys.lastIndexOf(state.seenKey);
  return at < 0 ? 0 : keys.length - 1 - at;
}
