// The keys of a row of tabs: the arrows move to the next or previous tab
// (round the ends), Home and End to the first and last. The row is one Tab
// stop; the tab it lands on is shown at once.
//
//   tabKeyTarget("ArrowRight", 2, 3)   // 0
//   tabKeyTarget("End", 0, 3)          // 2
export function tabKeyTarget(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case "ArrowRight":
      return (index + 1) % count;
    case "ArrowLeft":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}
