// A long list that draws only the rows near the visible part, rows measured
// as drawn; unlike the chat's list it stays where the user put it.
import { elementScroll, measureElement, observeElementOffset, observeElementRect, Virtualizer } from "@tanstack/virtual-core";
import type { ComponentChildren } from "preact";
import { useCallback, useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";

interface Props<T> {
  items: T[];
  keyOf: (item: T) => string;
  render: (item: T) => ComponentChildren;
  estimate?: number;
  class?: string;
  testId?: string;
  onEnd?: () => void;
}

export function ScrollList<T>({ items, keyOf, render, estimate = 56, class: className, testId, onEnd }: Props<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [virtualizer] = useState(
    () =>
      new Virtualizer<HTMLDivElement, Element>({
        count: items.length,
        getScrollElement: () => scroller.current,
        estimateSize: () => estimate,
        overscan: 8,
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
  const measure = useCallback((el: HTMLDivElement | null) => {
    if (el) virtualizer.measureElement(el);
  }, []);
  useLayoutEffect(() => virtualizer._didMount(), []);
  useLayoutEffect(() => {
    virtualizer._willUpdate();
  });
  const onScroll = () => {
    const el = scroller.current;
    if (el && onEnd && el.scrollHeight - el.scrollTop - el.clientHeight < 64) onEnd();
  };
  return (
    <div class={`scroll-list ${className ?? ""}`} ref={scroller} onScroll={onScroll} data-testid={testId}>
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
