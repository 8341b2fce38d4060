// Whether a row of controls (the chat header's actions) is folded into a
// menu: below the width at which it last did not fit on one row.
import type { RefObject } from "preact";
import { useLayoutEffect, useState } from "preact/hooks";

// `width` is the container's width as followed (useWidth). The width kept is
// the container's own at the check: a render for another cause (the side
// panel's button lit as the panel opens) can find the row overflowing before
// the followed width has changed, and keeping that older, wider figure
// folded the row for good.
export function useFold(row: RefObject<HTMLElement>, container: RefObject<HTMLElement>, width: number): boolean {
  const [foldBelow, setFoldBelow] = useState(0);
  const folded = width > 0 && width < foldBelow;
  useLayoutEffect(() => {
    const el = row.current;
    if (el && !folded && el.scrollWidth > el.clientWidth + 1) setFoldBelow((container.current?.clientWidth ?? width) + 1);
  });
  return folded;
}
