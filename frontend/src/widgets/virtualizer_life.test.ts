// The two calls that tie a virtualiser to its scrolled element, as the list
// makes them: attached after a render, once per element, and detached by
// what the mount answered.
import { Virtualizer } from "@tanstack/virtual-core";
import { describe, expect, it } from "vitest";
import { attachToElement, whenMounted } from "./virtualizer_life";

describe("a virtualiser's life", () => {
  it("attaches to the scrolled element once, and lets it go on unmount", () => {
    const seen: string[] = [];
    let element: HTMLElement | null = null;
    const watch = (what: string) => () => {
      seen.push(`watch ${what}`);
      return () => void seen.push(`unwatch ${what}`);
    };
    const virtualizer = new Virtualizer<HTMLElement, Element>({
      count: 3,
      estimateSize: () => 20,
      getScrollElement: () => element,
      scrollToFn: () => {},
      observeElementRect: watch("size"),
      observeElementOffset: watch("offset"),
    });
    const detach = whenMounted(virtualizer);
    attachToElement(virtualizer);
    expect(seen).toEqual([]);
    element = { ownerDocument: { defaultView: null } } as unknown as HTMLElement;
    attachToElement(virtualizer);
    attachToElement(virtualizer);
    expect(seen).toEqual(["watch size", "watch offset"]);
    detach();
    expect(seen.slice(2).sort()).toEqual(["unwatch offset", "unwatch size"]);
  });
});
