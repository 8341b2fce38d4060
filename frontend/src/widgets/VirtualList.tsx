// A long list that draws only the rows near the visible part, rows measured
// as they are drawn: the conversation, the manager's inventory and memory
// timeline. With `follow` (a conversation's own FollowState) it keeps to the
// bottom while the user is there, stops when the user scrolls up, offers
// "Ir para o fim" with the count of new items, and comes back where it was
// left; otherwise it stays where the user put it. A measured row replaces
// its estimate without moving what is on screen. A conversation's rows lie
// against the end of its scrolled area (./end_anchor.ts), so that new rows
// move nothing on screen.
//
//   <VirtualList class="scroll-list" items={records} keyOf={(r) => r.id}
//                render={(r) => <Record r={r} />} onReachEnd={loadMore} />
import { elementScroll, measureElement, observeElementOffset, observeElementRect, Virtualizer } from "@tanstack/virtual-core";
import type { ComponentChildren } from "preact";
import { useCallback, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";
import { afterScroll, unseen, type Anchor, type FollowState, type RowKey } from "../chat/follow";
import { placeRows } from "./end_anchor";
import { useVirtualizerLife } from "./virtualizer_life";
import { firstChanged, setRows } from "./virtualizer_rows";

interface Props<T> {
  items: T[];
  keyOf: (item: T) => RowKey;
  render: (item: T) => ComponentChildren;
  // A row's height before it is measured, in pixels.
  estimate?: number;
  // ... or by the row itself, where kinds of rows differ much in height.
  estimateOf?: (item: T) => number;
  // A row's height as measured (the estimates may learn from it).
  onMeasured?: (item: T, size: number) => void;
  // Rows drawn beyond each edge of the visible part.
  overscan?: number;
  class?: string;
  testId?: string;
  follow?: FollowState;
  // Rows keep coming (a turn runs): a following list then lets its spacer
  // grow in coarse steps.
  live?: boolean;
  // Called when the user scrolls to the very top.
  onReachTop?: () => void;
  // Called when the user scrolls near the end.
  onReachEnd?: () => void;
}

const END_WITHIN = 64;
const TOP_WITHIN = 8;

type Scroller = { current: HTMLDivElement | null };

// A row is measured by the resize observer that watches it, which reports
// its height after the page's own layout; reading the height as the row is
// drawn would lay the page out once per new row (a stream that brings a
// screenful of rows per paint paid that many layouts).
function firstMeasureObserved(element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, Element>): number {
  if (entry) return measureElement(element, entry, instance);
  const index = instance.indexFromElement(element);
  return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? instance.options.estimateSize(index);
}

// Tells `onMeasured` each row's observed height.
function measuredBy<T>(current: { current: { items: T[]; onMeasured?: (item: T, size: number) => void } }) {
  return (element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, Element>): number => {
    const size = firstMeasureObserved(element, entry, instance);
    const { items, onMeasured } = current.current;
    if (entry && onMeasured) {
      const item = items[instance.indexFromElement(element)];
      if (item !== undefined) onMeasured(item, size);
    }
    return size;
  };
}

// Where the rows end in the scrolled area (room to spare may follow).
const contentEnd = (virtualizer: Virtualizer<HTMLDivElement, Element>) => virtualizer.options.scrollMargin + virtualizer.getTotalSize();

// The row at the view's top when that is at `top`.
function anchorOf(virtualizer: Virtualizer<HTMLDivElement, Element>, top: number): Anchor | null {
  const row = virtualizer.getVirtualItemForOffset(top);
  return row ? { key: row.key, offset: row.start - top } : null;
}

// Where the view's top goes to keep `anchor`'s row where it was (null: the
// row is gone).
function anchoredOffset(virtualizer: Virtualizer<HTMLDivElement, Element>, anchor: Anchor): number | null {
  const { count, getItemKey } = virtualizer.options;
  for (let i = count - 1; i >= 0; i--) {
    if (getItemKey(i) !== anchor.key) continue;
    virtualizer.getTotalSize();
    return virtualizer.measurementsCache[i].start - anchor.offset;
  }
  return null;
}

// The virtualiser of one list, kept for the list's life so that it keeps its
// measurements between renders; it reads the current items through a ref.
// Its own scroll writes are noted in `ours`, so that they never count as the
// user's. A following list places its rows against the end of a spacer of
// coarse height (the virtualiser's scroll margin is the room above them);
// it keeps what is on screen in place itself, by the row at the view's top.
function useVirtualizer<T>(scroller: Scroller, ours: { current: number | null }, props: Props<T>) {
  const { items, keyOf, estimate = 56, overscan = 8, follow } = props;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const current = useRef({ items, keyOf, estimateOf: props.estimateOf, onMeasured: props.onMeasured });
  current.current = { items, keyOf, estimateOf: props.estimateOf, onMeasured: props.onMeasured };
  const room = useRef({ height: 0, margin: 0 });
  // The items of the last render, and the first changed since the
  // virtualiser last measured.
  const drawn = useRef({ items, from: Infinity });
  const [virtualizer] = useState(() => {
    const v = new Virtualizer<HTMLDivElement, Element>({
      count: items.length,
      getScrollElement: () => scroller.current,
      estimateSize: (index) => {
        const { items, estimateOf } = current.current;
        return estimateOf && index < items.length ? estimateOf(items[index]) : estimate;
      },
      overscan,
      observeElementRect,
      observeElementOffset,
      scrollToFn: (offset, options, instance) => {
        elementScroll(offset, options, instance);
        ours.current = scroller.current?.scrollTop ?? null;
      },
      measureElement: measuredBy(current),
      onChange: () => redraw(0),
    });
    // A conversation drawn again starts from the heights it had.
    if (follow) {
      v.itemSizeCache = follow.sizes;
      v.shouldAdjustScrollPositionOnItemSizeChange = () => false;
    }
    return v;
  });
  const [getItemKey] = useState(() => (index: number) => current.current.keyOf(current.current.items[index]));
  if (virtualizer.options.getItemKey !== getItemKey) virtualizer.setOptions({ ...virtualizer.options, getItemKey });
  // Only the rows from the first that changed since the last count or
  // margin are measured again (what changed in between is measured then).
  const changed = drawn.current;
  changed.from = Math.min(changed.from, firstChanged(changed.items, items));
  changed.items = items;
  if (setRows(virtualizer, items.length, virtualizer.options.scrollMargin, changed.from)) changed.from = Infinity;
  let height = virtualizer.getTotalSize();
  const view = virtualizer.scrollRect?.height ?? 0;
  if (follow) {
    room.current = placeRows(room.current, height, view, props.live ?? false, follow.pinned);
    if (setRows(virtualizer, items.length, room.current.margin, changed.from)) changed.from = Infinity;
    height = room.current.height;
  }
  // A list that follows its end draws the rows at its end straight away,
  // not first the rows where it stood and then, after the scroll that
  // follows, the new ones (twice the work, and a frame later).
  // Likewise a list the user left draws the rows its anchor keeps on screen.
  if (follow && scroller.current && items.length > 0) {
    const at = follow.pinned ? Math.max(0, contentEnd(virtualizer) - view) : follow.anchor && anchoredOffset(virtualizer, follow.anchor);
    if (at !== null && (follow.pinned ? (virtualizer.scrollOffset ?? 0) < at : virtualizer.scrollOffset !== at)) virtualizer.scrollOffset = at;
  }
  useVirtualizerLife(virtualizer);
  return { virtualizer, height };
}

// Keeps a following list at its end, or (once the user left the end) the
// row at the view's top where it was; puts a list drawn again where the user
// left it.
function useFollow(scroller: Scroller, ours: { current: number | null }, top: { current: number | null }, follow: FollowState | undefined, virtualizer: Virtualizer<HTMLDivElement, Element>) {
  // `view`: the view's height as last observed. Reading the scroll position
  // or the height right after a render's writes would lay the page out
  // before its paint, once more each frame of a stream; the position is
  // known from the scroll events and our own writes.
  const toEnd = useCallback((view?: number) => {
    const el = scroller.current;
    if (!el) return;
    const end = Math.max(0, contentEnd(virtualizer) - (view ?? el.clientHeight));
    const at = view === undefined || top.current === null ? el.scrollTop : top.current;
    if (Math.abs(at - end) < 1) return;
    el.scrollTop = end;
    ours.current = top.current = el.scrollTop;
  }, []);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!follow || !el) return;
    // A list that gets shorter (the window, the composer) keeps its end in view.
    const resized = new ResizeObserver(() => follow.pinned && toEnd());
    resized.observe(el);
    return () => {
      resized.disconnect();
      follow.anchor = follow.pinned ? null : anchorOf(virtualizer, el.scrollTop);
    };
  }, []);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!follow || !el || virtualizer.options.count === 0) return;
    if (follow.pinned) return toEnd(virtualizer.scrollRect?.height);
    const at = follow.anchor && anchoredOffset(virtualizer, follow.anchor);
    if (at !== null && Math.abs((top.current ?? el.scrollTop) - at) >= 1) {
      el.scrollTop = at;
      ours.current = top.current = el.scrollTop;
    }
  });
  return toEnd;
}

export function VirtualList<T>(props: Props<T>) {
  const { items, render, class: className, testId, follow, onReachTop, onReachEnd } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const ours = useRef<number | null>(null);
  // The scrolled element's top as last seen in a scroll event or written; a
  // new one starts at 0. Read instead right after a render's writes, it laid
  // the page out once more (20 ms at an empty chat's first turn).
  const top = useRef<number | null>(0);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const { virtualizer, height } = useVirtualizer(scroller, ours, props);
  const toEnd = useFollow(scroller, ours, top, follow, virtualizer);

  // Measured once when a row is drawn; the virtualiser's resize observer
  // follows it from then on (a new callback each render would force a
  // layout for every visible row on every update).
  const measure = useCallback((el: HTMLDivElement | null) => {
    if (el) virtualizer.measureElement(el);
  }, []);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const start = virtualizer.options.scrollMargin;
    const end = follow ? contentEnd(virtualizer) : el.scrollHeight;
    const mine = ours.current !== null && Math.abs(el.scrollTop - ours.current) < 2;
    ours.current = null;
    top.current = el.scrollTop;
    // The room around a conversation's rows is not for reading.
    const inside = Math.max(start, Math.min(el.scrollTop, end - el.clientHeight));
    if (follow && Math.abs(inside - el.scrollTop) >= 1) {
      el.scrollTop = inside;
      ours.current = top.current = el.scrollTop;
    }
    const fromEnd = end - el.scrollTop - el.clientHeight;
    if (follow) {
      const wasPinned = follow.pinned;
      const last = items.length ? props.keyOf(items[items.length - 1]) : null;
      afterScroll(follow, { fromEnd, ours: mine, lastKey: last });
      if (!mine) follow.anchor = follow.pinned ? null : anchorOf(virtualizer, el.scrollTop);
      if (wasPinned !== follow.pinned) redraw(0);
    }
    if (el.scrollTop < start + TOP_WITHIN) onReachTop?.();
    if (fromEnd < END_WITHIN) onReachEnd?.();
  };

  const fresh = follow && !follow.pinned ? unseen(follow, items.map(props.keyOf)) : 0;
  return (
    <div class={className} ref={scroller} onScroll={onScroll} data-testid={testId} data-following={follow ? String(follow.pinned) : undefined}>
      <div style={{ height: `${height}px`, position: "relative", width: "100%" }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={measure}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${row.start}px)` }}
          >
            {render(items[row.index])}
          </div>
        ))}
      </div>
      {follow && !follow.pinned && (
        <div class="to-end-dock">
          <button
            class="button primary to-end"
            onClick={() => {
              follow.pinned = true;
              toEnd();
              redraw(0);
            }}
            data-testid="to-end"
          >
            Ir para o fim{fresh > 0 ? ` (${fresh} ${fresh === 1 ? "novo" : "novos"})` : ""}
          </button>
        </div>
      )}
    </div>
  );
}
