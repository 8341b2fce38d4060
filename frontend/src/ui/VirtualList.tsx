// A list that renders only the rows near the visible part (long
// conversations), with rows measured as they are drawn. Keeps to the bottom
// while the user has not scrolled away from it.
import { elementScroll, measureElement, observeElementOffset, observeElementRect, Virtualizer } from "@tanstack/virtual-core";
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";

interface Props<T> {
  items: T[];
  keyOf: (item: T) => number | string;
  render: (item: T) => ComponentChildren;
  estimate?: number;
  class?: string;
  testId?: string;
}

export function VirtualList<T>({ items, keyOf, render, estimate = 96, class: className, testId }: Props<T>) {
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
  virtualizer.setOptions({
    ...virtualizer.options,
    count: items.length,
    getItemKey: (index) => keyOf(items[index]),
  });

  useLayoutEffect(() => virtualizer._didMount(), []);
  useLayoutEffect(() => {
    virtualizer._willUpdate();
  });
  useEffect(() => {
    if (pinned.current && items.length > 0) virtualizer.scrollToIndex(items.length - 1, { align: "end" });
  }, [items.length, items[items.length - 1]]);

  const onScroll = () => {
    const el = scroller.current;
    if (el) pinned.current = el.scrollHeight - el.scrollTop - el.clientHeight < 48;
  };

  const rows = virtualizer.getVirtualItems();
  return (
    <div class={className} ref={scroller} onScroll={onScroll} data-testid={testId}>
      <div style={{ height: `${virtualizer.getTotalSize()}px`, position: "relative", width: "100%" }}>
        {rows.map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={(el) => {
              if (el) virtualizer.measureElement(el);
            }}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${row.start}px)` }}
          >
            {render(items[row.index])}
          </div>
        ))}
      </div>
    </div>
  );
}
