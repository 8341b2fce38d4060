// A list of rows of fixed heights that draws only the rows in view (a folder
// of 500 entries, a status of thousands of files, the sidebar's sessions).
// Every row has one height, or each item its own height known beforehand.
import type { ComponentChildren } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

interface Props<T> {
  items: T[];
  rowHeight: number | ((item: T) => number);
  keyOf: (item: T) => string;
  render: (item: T, index: number, place: RowPlace) => ComponentChildren;
  // The row that render draws is placed itself, with `place` (its key,
  // class and position), rather than inside an element of the list's: one
  // element fewer a row.
  placed?: boolean;
  class?: string;
  testId?: string;
  overscan?: number;
}

export interface RowPlace {
  key: string;
  class: string;
  style: { top: string; height: string };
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

export function FixedList<T>({ items, rowHeight, keyOf, render, placed = false, class: className, testId, overscan = 8 }: Props<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  // The first draw takes the list as tall as the window and draws no rows
  // beyond it: measuring it before the first paint would lay the page out
  // there and then, and draw again. Its height is read after that paint (the
  // layout is done by then), drawing again only where the window's height
  // fell short of it; the rows beyond the view come with the first scroll.
  const [view, setView] = useState({ top: 0, height: window.innerHeight, measured: false });
  const height = useRef(0);
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => {
      height.current = el.clientHeight;
      setView((v) => (v.height === height.current || (!v.measured && height.current < v.height) ? v : { ...v, height: height.current, measured: true }));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const beyond = view.measured ? overscan : 0;
  const offsets = useMemo(() => (typeof rowHeight === "number" ? null : offsetsOf(items, rowHeight)), [items, rowHeight]);
  const top = (i: number) => (offsets ? offsets[i] : i * (rowHeight as number));
  const total = offsets ? offsets[items.length] : items.length * (rowHeight as number);
  const firstInView = offsets ? rowAt(offsets, view.top) : Math.floor(view.top / (rowHeight as number));
  const lastInView = offsets ? rowAt(offsets, view.top + view.height) + 1 : Math.ceil((view.top + view.height) / (rowHeight as number));
  const first = Math.max(0, firstInView - beyond);
  const last = Math.min(items.length, lastInView + beyond);
  const rows: ComponentChildren[] = [];
  for (let i = first; i < last; ++i) {
    const item = items[i];
    const place = { key: keyOf(item), class: "fixed-row", style: { top: `${top(i)}px`, height: `${top(i + 1) - top(i)}px` } };
    rows.push(
      placed ? (
        render(item, i, place)
      ) : (
        <div key={place.key} class={place.class} style={place.style}>
          {render(item, i, place)}
        </div>
      ),
    );
  }
  return (
    <div
      class={`fixed-list ${className ?? ""}`}
      ref={scroller}
      data-testid={testId}
      onScroll={(e) => {
        const scrolled = e.currentTarget.scrollTop;
        setView((v) => (v.top === scrolled && v.measured ? v : { top: scrolled, height: height.current || v.height, measured: true }));
      }}
    >
      <div style={{ height: `${total}px`, position: "relative" }}>{rows}</div>
    </div>
  );
}
