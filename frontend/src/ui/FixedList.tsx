// A list of rows of one fixed height that draws only the rows in view (a
// folder of 500 entries, a status of thousands of files).
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";

interface Props<T> {
  items: T[];
  rowHeight: number;
  keyOf: (item: T) => string;
  render: (item: T, index: number) => ComponentChildren;
  class?: string;
  testId?: string;
  overscan?: number;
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
  const first = Math.max(0, Math.floor(view.top / rowHeight) - overscan);
  const last = Math.min(items.length, Math.ceil((view.top + view.height) / rowHeight) + overscan);
  const rows: ComponentChildren[] = [];
  for (let i = first; i < last; ++i) {
    const item = items[i];
    rows.push(
      <div key={keyOf(item)} class="fixed-row" style={{ top: `${i * rowHeight}px`, height: `${rowHeight}px` }}>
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
        const top = e.currentTarget.scrollTop;
        setView((v) => (v.top === top ? v : { ...v, top }));
      }}
    >
      <div style={{ height: `${items.length * rowHeight}px`, position: "relative" }}>{rows}</div>
    </div>
  );
}
