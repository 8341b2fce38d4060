// A long list that draws only the rows near the visible part, rows measured
// as they are drawn: the conversation, the manager's inventory and memory
// timeline. With `follow` (a conversation's own FollowState) it keeps to the
// bottom while the user is there, stops when the user scrolls up, offers
// "Ir para o fim" with the count of new items, and comes back where it was
// left; otherwise it stays where the user put it. A measured row replaces
// its estimate without moving what is on screen.
//
//   <VirtualList class="scroll-list" items={records} keyOf={(r) => r.id}
//                render={(r) => <Record r={r} />} onReachEnd={loadMore} />
import { elementScroll, measureElement, observeElementOffset, observeElementRect, Virtualizer } from "@tanstack/virtual-core";
import type { ComponentChildren } from "preact";
import { useCallback, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";
import { afterScroll, unseen, type FollowState, type RowKey } from "./follow";

interface Props<T> {
  items: T[];
  keyOf: (item: T) => RowKey;
  render: (item: T) => ComponentChildren;
  // A row's height before it is measured, in pixels.
  estimate?: number;
  // ... or by the row itself, where kinds of rows differ much in height.
  estimateOf?: (item: T) => number;
  // Rows drawn beyond each edge of the visible part.
  overscan?: number;
  class?: string;
  testId?: string;
  follow?: FollowState;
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

// The virtualiser of one list, kept for the list's life so that it keeps its
// measurements between renders; it reads the current items through a ref.
// Its own scroll writes are noted in `ours`, so that they never count as the
// user's.
function useVirtualizer<T>(scroller: Scroller, ours: { current: number | null }, props: Props<T>) {
  const { items, keyOf, estimate = 56, overscan = 8, follow } = props;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const current = useRef({ items, keyOf, estimateOf: props.estimateOf });
  current.current = { items, keyOf, estimateOf: props.estimateOf };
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
      measureElement: firstMeasureObserved,
      onChange: () => redraw(0),
    });
    // A conversation drawn again starts from the heights it had.
    if (follow) v.itemSizeCache = follow.sizes;
    return v;
  });
  const [getItemKey] = useState(() => (index: number) => current.current.keyOf(current.current.items[index]));
  virtualizer.setOptions({ ...virtualizer.options, count: items.length, getItemKey });
  // A list that follows its end draws the rows at its end straight away,
  // not first the rows where it stood and then, after the scroll that
  // follows, the new ones (twice the work, and a frame later).
  const el = scroller.current;
  if (follow?.pinned && el && items.length > 0) {
    const end = Math.max(0, virtualizer.getTotalSize() - el.clientHeight);
    if ((virtualizer.scrollOffset ?? 0) < end) virtualizer.scrollOffset = end;
  }
  useLayoutEffect(() => virtualizer._didMount(), []);
  useLayoutEffect(() => {
    virtualizer._willUpdate();
  });
  return virtualizer;
}

// Keeps a following list at its end, and puts a list drawn again where the
// user left it.
function useFollow(scroller: Scroller, ours: { current: number | null }, follow: FollowState | undefined, count: number) {
  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    ours.current = el.scrollTop;
  }, []);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!follow || !el) return;
    if (!follow.pinned && follow.top !== null) {
      el.scrollTop = follow.top;
      ours.current = el.scrollTop;
    }
    // A list that gets shorter (the window, the composer) keeps its end in view.
    const resized = new ResizeObserver(() => follow.pinned && toEnd());
    resized.observe(el);
    return () => {
      resized.disconnect();
      follow.top = follow.pinned ? null : el.scrollTop;
    };
  }, []);
  useLayoutEffect(() => {
    if (follow?.pinned && count > 0) toEnd();
  });
  return toEnd;
}

export function VirtualList<T>(props: Props<T>) {
  const { items, render, class: className, testId, follow, onReachTop, onReachEnd } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const ours = useRef<number | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const virtualizer = useVirtualizer(scroller, ours, props);
  const toEnd = useFollow(scroller, ours, follow, items.length);

  // Measured once when a row is drawn; the virtualiser's resize observer
  // follows it from then on (a new callback each render would force a
  // layout for every visible row on every update).
  const measure = useCallback((el: HTMLDivElement | null) => {
    if (el) virtualizer.measureElement(el);
  }, []);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const fromEnd = el.scrollHeight - el.scrollTop - el.clientHeight;
    if (follow) {
      const wasPinned = follow.pinned;
      const last = items.length ? props.keyOf(items[items.length - 1]) : null;
      afterScroll(follow, { fromEnd, ours: ours.current !== null && Math.abs(el.scrollTop - ours.current) < 2, lastKey: last });
      if (wasPinned !== follow.pinned) redraw(0);
    }
    ours.current = null;
    if (el.scrollTop < TOP_WITHIN) onReachTop?.();
    if (fromEnd < END_WITHIN) onReachEnd?.();
  };

  const fresh = follow && !follow.pinned ? unseen(follow, items.map(props.keyOf)) : 0;
  return (
    <div class={className} ref={scroller} onScroll={onScroll} data-testid={testId} data-following={follow ? String(follow.pinned) : undefined}>
      <div style={{ height: `${virtualizer.getTotalSize()}px`, position: "relative", width: "100%" }}>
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
