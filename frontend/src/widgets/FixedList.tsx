// A list of rows of fixed heights that draws only the rows in view (a folder
// of 500 entries, a status of thousands of files, the sidebar's sessions).
// Every row has one height, or each item its own height known beforehand.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";

interface Props<T> {
  items: T[];
  rowHeight: number | ((item: T) => number);
  keyOf: (item: T) => string;
  render: (item: T, index: number) => ComponentChildren;
  class?: string;
  testId?: string;
  overscan?: number;
}

// Where each row starts; the last entry is the whole height.
function offsetsOf<T>(items: T[], heightOf: (item: T) => number): Float64Array {
  const offsets = new Float64Array(items.length + 1);
  for (let i = 0; i < items.length; ++i) offsets[i + 1] = offsets[i] + heightOf(items[i]);
  return offsets;
}

// The row under `y`.
function rowAt(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 2;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid] <= y) low = mid;
    else high = mid - 1;
  }
  return Math.max(0, low);
}

export function FixedList<T>({ items, rowHeight, keyOf, render, class: className, testId, overscan = 8 }: Props<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView((v) => (v.height === el.clientHeight ? v : { ...v, height: el.clientHeight }));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const offsets = useMemo(() => (typeof rowHeight === "number" ? null : offsetsOf(items, rowHeight)), [items, rowHeight]);
  const top = (i: number) => (offsets ? offsets[i] : i * (rowHeight as number));
  const total = offsets ? offsets[items.length] : items.length * (rowHeight as number);
  const firstInView = offsets ? rowAt(offsets, view.top) : Math.floor(view.top / (rowHeight as number));
  const lastInView = offsets ? rowAt(offsets, view.top + view.height) + 1 : Math.ceil((view.top + view.height) / (rowHeight as number));
  const first = Math.max(0, firstInView - overscan);
  const last = Math.min(items.length, lastInView + overscan);
  const rows: ComponentChildren[] = [];
  for (let i = first; i < last; ++i) {
    const item = items[i];
    rows.push(
      <div key={keyOf(item)} class="fixed-row" style={{ top: `${top(i)}px`, height: `${top(i + 1) - top(i)}px` }}>
        {render(item, i)}
      </div>,
    );
  }
  return (
    <div
      class={`fixed-list ${className ?? ""}`}
      ref={scroller}
      data-testid={testId}
      onScroll={(e) => {
        const scrolled = e.currentTarget.scrollTop;
        setView((v) => (v.top === scrolled ? v : { ...v, top: scrolled }));
      }}
    >
      <div style={{ height: `${total}px`, position: "relative" }}>{rows}</div>
    </div>
  );
}
