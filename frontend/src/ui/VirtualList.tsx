// A list that renders only the rows near the visible part (long
// conversations), with rows measured as they are drawn. Keeps to the bottom
// while the user has not scrolled away from it.
import { elementScroll, measureElement, observeElementOffset, observeElementRect, Virtualizer } from "@tanstack/virtual-core";
import type { ComponentChildren } from "preact";
import { useCallback, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";

interface Props<T> {
  items: T[];
  keyOf: (item: T) => number | string;
  render: (item: T) => ComponentChildren;
  estimate?: number;
  class?: string;
  testId?: string;
  // Called when the user scrolls to the very top.
  onReachTop?: () => void;
}

export function VirtualList<T>({ items, keyOf, render, estimate = 96, class: className, testId, onReachTop }: Props<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const pinned = useRef(true);
  const [virtualizer] = useState(
    () =>
      new Virtualizer<HTMLDivElement, Element>({
        count: items.length,
        getScrollElement: () => scroller.current,
        estimateSize: () => estimate,
        overscan: 6,
        observeElementRect,
        observeElementOffset,
        scrollToFn: elementScroll,
        measureElement,
        onChange: () => redraw(0),
      }),
  );
  // A stable key function, so the virtualizer keeps its measurements
  // between renders; it reads the current items through a ref.
  const current = useRef({ items, keyOf });
  current.current = { items, keyOf };
  const [getItemKey] = useState(() => (index: number) => current.current.keyOf(current.current.items[index]));
  virtualizer.setOptions({ ...virtualizer.options, count: items.length, getItemKey });

  // Measured once when a row is drawn; the virtualizer's resize observer
  // follows it from then on (a new callback each render would force a
  // layout for every visible row on every update).
  const measure = useCallback((el: HTMLDivElement | null) => {
    if (el) virtualizer.measureElement(el);
  }, []);

  useLayoutEffect(() => virtualizer._didMount(), []);
  useLayoutEffect(() => {
    virtualizer._willUpdate();
  });
  // Kept at the bottom while pinned; the virtualizer follows the scroll.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (pinned.current && el && items.length > 0) el.scrollTop = el.scrollHeight;
  });

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    pinned.current = el.scrollHeight - el.scrollTop - el.clientHeight < 48;
    if (el.scrollTop < 8 && onReachTop) onReachTop();
  };

  const rows = virtualizer.getVirtualItems();
  return (
    <div class={className} ref={scroller} onScroll={onScroll} data-testid={testId}>
      <div style={{ height: `${virtualizer.getTotalSize()}px`, position: "relative", width: "100%" }}>
        {rows.map((row) => (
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
