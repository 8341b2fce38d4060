// A long list that draws only the rows near the visible part, rows measured
// as they are drawn: the conversation, the manager's inventory and memory
// timeline. With `followEnd` it keeps to the bottom while the user has not
// scrolled away from it (a conversation that grows); otherwise it stays
// where the user put it.
//
//   <VirtualList class="scroll-list" items={records} keyOf={(r) => r.id}
//                render={(r) => <Record r={r} />} onReachEnd={loadMore} />
import { elementScroll, measureElement, observeElementOffset, observeElementRect, Virtualizer } from "@tanstack/virtual-core";
import type { ComponentChildren } from "preact";
import { useCallback, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";

interface Props<T> {
  items: T[];
  keyOf: (item: T) => number | string;
  render: (item: T) => ComponentChildren;
  // A row's height before it is measured, in pixels.
  estimate?: number;
  // Rows drawn beyond each edge of the visible part.
  overscan?: number;
  class?: string;
  testId?: string;
  followEnd?: boolean;
  // Called when the user scrolls to the very top.
  onReachTop?: () => void;
  // Called when the user scrolls near the end.
  onReachEnd?: () => void;
}

// Within these many pixels of the bottom the list counts as at its end.
const PINNED_WITHIN = 48;
const END_WITHIN = 64;
const TOP_WITHIN = 8;

// The virtualiser of one list, kept for the list's life so that it keeps its
// measurements between renders; it reads the current items through a ref.
function useVirtualizer<T>(scroller: { current: HTMLDivElement | null }, items: T[], keyOf: Props<T>["keyOf"], estimate: number, overscan: number) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [virtualizer] = useState(
    () =>
      new Virtualizer<HTMLDivElement, Element>({
        count: items.length,
        getScrollElement: () => scroller.current,
        estimateSize: () => estimate,
        overscan,
        observeElementRect,
        observeElementOffset,
        scrollToFn: elementScroll,
        measureElement,
        onChange: () => redraw(0),
      }),
  );
  const current = useRef({ items, keyOf });
  current.current = { items, keyOf };
  const [getItemKey] = useState(() => (index: number) => current.current.keyOf(current.current.items[index]));
  virtualizer.setOptions({ ...virtualizer.options, count: items.length, getItemKey });
  useLayoutEffect(() => virtualizer._didMount(), []);
  useLayoutEffect(() => {
    virtualizer._willUpdate();
  });
  return virtualizer;
}

export function VirtualList<T>({ items, keyOf, render, estimate = 56, overscan = 8, class: className, testId, followEnd = false, onReachTop, onReachEnd }: Props<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const pinned = useRef(true);
  const virtualizer = useVirtualizer(scroller, items, keyOf, estimate, overscan);

  // Measured once when a row is drawn; the virtualiser's resize observer
  // follows it from then on (a new callback each render would force a
  // layout for every visible row on every update).
  const measure = useCallback((el: HTMLDivElement | null) => {
    if (el) virtualizer.measureElement(el);
  }, []);

  // Kept at the bottom while pinned; the virtualiser follows the scroll.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (followEnd && pinned.current && el && items.length > 0) el.scrollTop = el.scrollHeight;
  });

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const fromEnd = el.scrollHeight - el.scrollTop - el.clientHeight;
    pinned.current = fromEnd < PINNED_WITHIN;
    if (el.scrollTop < TOP_WITHIN) onReachTop?.();
    if (fromEnd < END_WITHIN) onReachEnd?.();
  };

  return (
    <div class={className} ref={scroller} onScroll={onScroll} data-testid={testId}>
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
    </div>
  );
}
