// A list's rows measured again only from the first that changed, with the
// same starts and sizes as the core's own measuring of every row.
import { Virtualizer } from "@tanstack/virtual-core";
import { describe, expect, it } from "vitest";
import { firstChanged, setRows } from "./virtualizer_rows";

// A list whose rows are read by index; `asked` notes each row whose key or
// estimate was asked for.
function list(keys: string[], margin = 0, sizes = new Map<string, number>()) {
  const asked = new Set<number>();
  const current = { keys };
  const virtualizer = new Virtualizer<HTMLElement, Element>({
    count: keys.length,
    scrollMargin: margin,
    getItemKey: (i) => (asked.add(i), current.keys[i]),
    estimateSize: (i) => (asked.add(i), 20 + (i % 7)),
    getScrollElement: () => null,
    scrollToFn: () => {},
    observeElementRect: () => {},
    observeElementOffset: () => {},
  });
  virtualizer.itemSizeCache = sizes;
  return { virtualizer, asked, current };
}

const rows = (v: Virtualizer<HTMLElement, Element>) => {
  v.getTotalSize();
  return Array.from({ length: v.options.count }, (_, i) => {
    const { key, start, size, end } = v.measurementsCache[i];
    return { key, start, size, end };
  });
};
// The core measuring every row itself.
const measuredAfresh = (keys: string[], margin: number, sizes: Map<string, number>) => rows(list(keys, margin, new Map(sizes)).virtualizer);
const keys = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `r${from + i}`);

describe("rows measured from the first that changed", () => {
  it("measures only a row added at the end", () => {
    const { virtualizer, asked, current } = list(keys(1000), 40);
    rows(virtualizer);
    asked.clear();
    current.keys = keys(1001);
    expect(setRows(virtualizer, 1001, 40, 1000)).toBe(true);
    expect(virtualizer.getTotalSize()).toBe(measuredAfresh(current.keys, 40, new Map())[1000].end - 40);
    expect([...asked]).toEqual([1000]);
    expect(rows(virtualizer)).toEqual(measuredAfresh(current.keys, 40, new Map()));
  });

  it("moves the rows with a new margin without measuring them, rows already read included", () => {
    const { virtualizer, asked } = list(keys(500), 4096);
    const seen = rows(virtualizer);
    asked.clear();
    expect(setRows(virtualizer, 500, 4000, 500)).toBe(true);
    virtualizer.getTotalSize();
    expect(asked.size).toBe(0);
    expect(rows(virtualizer)).toEqual(measuredAfresh(keys(500), 4000, new Map()));
    expect(rows(virtualizer)[0]).not.toEqual(seen[0]);
    expect(setRows(virtualizer, 500, 4000, 0)).toBe(false);
  });

  it("measures from a row that grew, as from a row that changed, when rows come after it", () => {
    const sizes = new Map<string, number>();
    const { virtualizer, asked, current } = list(keys(300), 100, sizes);
    rows(virtualizer);
    virtualizer.resizeItem(290, 400);
    asked.clear();
    current.keys = [...keys(295), "other", ...keys(10, 296)];
    setRows(virtualizer, 306, 80, 295);
    virtualizer.getTotalSize();
    expect(Math.min(...asked)).toBe(290);
    expect(rows(virtualizer)).toEqual(measuredAfresh(current.keys, 80, sizes));
    asked.clear();
    current.keys = [...current.keys.slice(0, 200), "moved", ...current.keys.slice(201)];
    setRows(virtualizer, 306, 70, 200);
    virtualizer.getTotalSize();
    expect(Math.min(...asked)).toBe(200);
    expect(rows(virtualizer)).toEqual(measuredAfresh(current.keys, 70, sizes));
  });

  it("measures every row again where rows were taken away", () => {
    const { virtualizer, asked, current } = list(keys(100));
    rows(virtualizer);
    asked.clear();
    current.keys = keys(90);
    setRows(virtualizer, 90, 0, 90);
    expect(rows(virtualizer)).toEqual(measuredAfresh(current.keys, 0, new Map()));
    expect(asked.has(0)).toBe(true);
  });

  it("finds the first item that is another object", () => {
    const [a, b, c] = [{}, {}, {}];
    expect([firstChanged([a, b], [a, b, c]), firstChanged([a, b], [a, c]), firstChanged([a, b, c], [a]), firstChanged([], [a])]).toEqual([2, 1, 1, 0]);
  });
});
