// A virtualiser's life in a Preact component. TanStack's list core offers no
// public way to follow the element it scrolls: each of its framework
// adapters calls `_didMount` once mounted (it answers the detach) and
// `_willUpdate` after every render (it attaches to the scrolled element
// when that changed). It has no Preact adapter, so this is ours, and the
// only place that makes those two calls; its test fails on a core update
// that changes them.
import type { Virtualizer } from "@tanstack/virtual-core";
import { useLayoutEffect } from "preact/hooks";

// Follows the scrolled element as drawn now: call after each render.
export const attachToElement = <S extends Element, I extends Element>(virtualizer: Virtualizer<S, I>) => virtualizer._willUpdate();

// Once mounted: answers the detach from the element and its observers.
export const whenMounted = <S extends Element, I extends Element>(virtualizer: Virtualizer<S, I>) => virtualizer._didMount();

export function useVirtualizerLife<S extends Element, I extends Element>(virtualizer: Virtualizer<S, I>): void {
  useLayoutEffect(() => whenMounted(virtualizer), []);
  useLayoutEffect(() => attachToElement(virtualizer));
}
