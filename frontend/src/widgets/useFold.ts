// Whether a row of controls (the chat header's actions) is folded into a
// menu: below the width at which it last did not fit on one row.
import type { RefObject } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";

// `width` is the container's width as followed (useWidth). The width kept is
// the container's own at the check: a render for another cause (the side
// panel's button lit as the panel opens) can find the row overflowing before
// the followed width has changed, and keeping that older, wider figure
// folded the row for good.
//
// The row is measured only when it or one of its parts changed size, in a
// ResizeObserver's callback (after the frame's layout, before its paint):
// measuring after each render laid out the whole page there and then, the
// side panel that had just entered it included. Only the parts can make the
// row overflow (the title gives way down to its least width), so a render
// that changes none of their sizes cannot change the answer.
export function useFold(row: RefObject<HTMLElement>, container: RefObject<HTMLElement>, width: number): boolean {
  const [foldBelow, setFoldBelow] = useState(0);
  const folded = width > 0 && width < foldBelow;
  const watch = useRef<{ observer: ResizeObserver; seen: Set<Element>; folded: boolean; width: number } | null>(null);
  if (!watch.current) {
    const check = () => {
      const el = row.current;
      const w = watch.current!;
      if (el && !w.folded && el.scrollWidth > el.clientWidth + 1) setFoldBelow((container.current?.clientWidth ?? w.width) + 1);
    };
    watch.current = { observer: new ResizeObserver(check), seen: new Set(), folded, width };
  }
  useLayoutEffect(() => {
    const w = watch.current!;
    w.folded = folded;
    w.width = width;
    const el = row.current;
    // Folded, nothing is checked until the width grows again; the parts
    // drawn on unfolding are then observed anew (their first report is the
    // check).
    if (folded || !el) {
      w.observer.disconnect();
      w.seen.clear();
      return;
    }
    const parts = new Set<Element>([el, ...el.children]);
    for (const part of w.seen) if (!parts.has(part)) w.observer.unobserve(part);
    for (const part of parts) if (!w.seen.has(part)) w.observer.observe(part);
    w.seen = parts;
  });
  useLayoutEffect(() => () => watch.current!.observer.disconnect(), []);
  return folded;
}
