// @vitest-environment jsdom
// A streaming conversation's list asks for the estimate of the rows that
// came or changed, not of every row again at each render.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { newFollowState } from "../chat/follow";
import { VirtualList } from "./VirtualList";

interface Row {
  key: string;
  text: string;
}

const root = document.createElement("div");
document.body.append(root);

beforeEach(() => {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

afterEach(() => act(() => render(null, root)));

it("estimates only the rows added or changed at the end of a following list", () => {
  const asked: Row[] = [];
  const estimateOf = (row: Row) => (asked.push(row), 30 + row.text.length);
  const follow = newFollowState();
  const draw = (items: Row[]) => act(() => render(<VirtualList items={items} keyOf={(r) => r.key} estimateOf={estimateOf} render={(r) => r.text} follow={follow} live />, root));
  let items = Array.from({ length: 400 }, (_, i) => ({ key: `r${i}`, text: "x".repeat(i % 50) }));
  draw(items);
  asked.length = 0;
  const added = { key: "r400", text: "novo" };
  items = [...items, added];
  draw(items);
  expect(asked).toEqual([added]);
  asked.length = 0;
  const grown = { ...added, text: "novo e maior" };
  const next = { key: "r401", text: "" };
  items = [...items.slice(0, 400), grown, next];
  draw(items);
  expect(asked).toEqual([grown, next]);
});
