// @vitest-environment jsdom
// A fixed-height list's first draw lays nothing out: it draws the rows a
// window of its height can show and no more, and reads its own height only
// after that paint, drawing again only where the window fell short; the
// rows beyond the view come with the first scroll.
import { options, render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { FixedList } from "./FixedList";

const ROW = 24;
const root = document.createElement("div");
document.body.append(root);
// Effects wait for a paint; the test says when it has happened.
const painted: (() => void)[] = [];
const paint = () => act(() => painted.splice(0).forEach((run) => run()));
let heightReads = 0;
const saved = { raf: options.requestAnimationFrame, innerHeight: window.innerHeight };

beforeEach(() => {
  heightReads = 0;
  options.requestAnimationFrame = (run) => void painted.push(run);
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 10 * ROW });
  // jsdom lays nothing out: the list is 6 rows tall.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get() {
      heightReads += 1;
      return 6 * ROW;
    },
  });
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

afterEach(() => {
  act(() => render(null, root));
  options.requestAnimationFrame = saved.raf;
  Object.defineProperty(window, "innerHeight", { configurable: true, value: saved.innerHeight });
  delete (HTMLElement.prototype as unknown as Record<string, unknown>).clientHeight;
});

const items = Array.from({ length: 1000 }, (_, i) => `linha-${i}`);
const drawn = () => [...root.querySelectorAll<HTMLElement>("[data-row]")].map((el) => el.dataset.row);

it("draws the rows a window can show before the first paint, and its overscan once scrolled", async () => {
  render(<FixedList items={items} rowHeight={ROW} keyOf={(s) => s} render={(s) => <span data-row={s}>{s}</span>} overscan={3} testId="lista" />, root);
  expect(heightReads).toBe(0);
  expect(drawn()).toEqual(items.slice(0, 10));
  await paint();
  expect(heightReads).toBeGreaterThan(0);
  // The first draw covers the view: nothing to draw again.
  expect(drawn()).toEqual(items.slice(0, 10));
  const list = root.querySelector<HTMLElement>("[data-testid=lista]")!;
  Object.defineProperty(list, "scrollTop", { configurable: true, value: 20 * ROW });
  act(() => void list.dispatchEvent(new Event("scroll")));
  expect(drawn()).toEqual(items.slice(20 - 3, 20 + 6 + 3));
});

it("draws again after the first paint where the list is taller than the window", async () => {
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 4 * ROW });
  render(<FixedList items={items} rowHeight={ROW} keyOf={(s) => s} render={(s) => <span data-row={s}>{s}</span>} overscan={3} />, root);
  expect(drawn()).toEqual(items.slice(0, 4));
  await paint();
  expect(drawn()).toEqual(items.slice(0, 6 + 3));
});

it("places a row that draws its own element with its key, class and position", async () => {
  render(
    <FixedList items={items} rowHeight={ROW} keyOf={(s) => s} placed render={(s, _, place) => <p key={place.key} class={place.class} style={place.style} data-row={s} />} />,
    root,
  );
  await paint();
  const third = root.querySelector<HTMLElement>("[data-row=linha-2]")!;
  expect(third.parentElement?.querySelector<HTMLElement>("[data-row]")?.dataset.row).toBe("linha-0");
  expect([third.className, third.style.top, third.style.height]).toEqual(["fixed-row", `${2 * ROW}px`, `${ROW}px`]);
});
