// @vitest-environment jsdom
// A header's actions fold when they do not fit and come back when the
// header is wide again, whatever renders it in between.
import { render } from "preact";
import { useRef } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useFold } from "./useFold";
import { useWidth } from "./useWidth";

// jsdom lays nothing out: the container's width is set by the test, the
// row is as wide as its container and its content needs 874 px.
let containerWidth = 1136;
let content = 874;
let rowReads = 0;
const observers: (() => void)[] = [];
const resized = () => act(() => observers.forEach((notify) => notify()));

beforeEach(() => {
  containerWidth = 1136;
  content = 874;
  rowReads = 0;
  observers.length = 0;
  globalThis.ResizeObserver = class {
    constructor(private readonly notify: () => void) {}
    observe() {
      observers.push(this.notify);
    }
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  for (const [name, width] of [["clientWidth", () => containerWidth], ["scrollWidth", (el: HTMLElement) => (el.dataset.box === "row" ? (rowReads++, Math.max(content, containerWidth)) : containerWidth)]] as const)
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get(this: HTMLElement) { return width(this); } });
});

afterEach(() => {
  for (const name of ["clientWidth", "scrollWidth"]) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
});

function Header({ lit }: { lit: boolean }) {
  const container = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const folded = useFold(row, container, useWidth(container));
  return (
    <div ref={container}>
      <div ref={row} data-box="row" data-folded={folded ? "1" : undefined} data-lit={lit ? "1" : undefined}>
        <span />
      </div>
    </div>
  );
}

it("folds when narrowed and unfolds when wide again, though a render came before the width was followed", () => {
  const root = document.createElement("div");
  const folded = () => root.querySelector<HTMLElement>("[data-box=row]")!.dataset.folded === "1";
  act(() => render(<Header lit={false} />, root));
  expect(folded()).toBe(false);
  // The side panel opens: its button in the header lights (a render) before
  // the container's new width is observed.
  containerWidth = 752;
  act(() => render(<Header lit />, root));
  resized();
  expect(folded()).toBe(true);
  containerWidth = 1136;
  resized();
  expect(folded()).toBe(false);
  act(() => render(null, root));
});

it("reads no layout while rendering, and folds when a part grows", () => {
  const root = document.createElement("div");
  const folded = () => root.querySelector<HTMLElement>("[data-box=row]")!.dataset.folded === "1";
  act(() => render(<Header lit={false} />, root));
  resized();
  rowReads = 0;
  // A render for another cause (a button lit) with nothing resized: reading
  // the row's width there would lay the whole page out before its paint.
  act(() => render(<Header lit />, root));
  act(() => render(<Header lit={false} />, root));
  expect(rowReads).toBe(0);
  expect(folded()).toBe(false);
  content = 1200;
  resized();
  expect(folded()).toBe(true);
  act(() => render(null, root));
});
