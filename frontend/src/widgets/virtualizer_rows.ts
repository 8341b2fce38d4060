// A list's row count and margin, set so that its rows are measured again
// only from the first that changed. TanStack's list core measures every row
// again whenever the count or the margin changes: a conversation of 4,000
// rows, streaming, paid that twice a render (rows come at its end; its
// margin, the room above the rows, moves with their height). It has no
// public way to say where the rows changed, so this is the only place that
// reaches into its measurements (one typed array of starts and sizes, and
// the rows' keys, each replaced by the row's object once read); its test
// fails on a core update that changes them.
import type { Virtualizer } from "@tanstack/virtual-core";

interface Built {
  flat: Float64Array;
  items: unknown[];
}

interface Inner {
  _singleLaneMeasurements?: Built | null;
  pendingMin: number | null;
  itemSizeCacheVersion: number;
  builtItemSizeCacheVersion: number;
  builtMeasurementOptions: unknown;
  getMeasurementOptions: () => unknown;
  lanesChangedFlag: boolean;
  lanesSettling: boolean;
}

// The first index where `after` holds another item than `before` (its
// length where one starts the other). Rows are items that keep their key
// and estimate while they are the same object.
export function firstChanged<T>(before: readonly T[], after: readonly T[]): number {
  const n = Math.min(before.length, after.length);
  let i = 0;
  while (i < n && before[i] === after[i]) i++;
  return i;
}

// Where the core's measurements hold for the options as they are, whatever
// it was told since they were made: the index the next build starts from
// (Infinity: none needed; 0: all).
function builtUpTo(inner: Inner, virtualizer: Virtualizer<Element, Element>): number {
  const { options } = virtualizer;
  if (options.lanes !== 1 || !options.enabled || options.anchorTo !== "start") return 0;
  // A core that keeps them otherwise measures every row, as before.
  if (!inner._singleLaneMeasurements || typeof inner.getMeasurementOptions !== "function") return 0;
  if (inner.lanesChangedFlag || inner.lanesSettling) return 0;
  if (inner.getMeasurementOptions() !== inner.builtMeasurementOptions) return 0;
  if (inner.pendingMin !== null) return inner.pendingMin;
  return inner.itemSizeCacheVersion === inner.builtItemSizeCacheVersion ? Infinity : 0;
}

// Moves the measured rows before `from` by `shift` pixels; a row read as an
// object goes back to its key, so that it is read again where it now is.
function moveRows(built: Built, from: number, shift: number): void {
  const { flat, items } = built;
  for (let i = 0; i < from; i++) {
    flat[i * 2] += shift;
    const item = items[i];
    if (typeof item === "object" && item !== null) items[i] = (item as { key: unknown }).key;
  }
}

// Sets `count` rows starting `margin` pixels down, the rows before `first`
// being the ones measured before; false where neither changed (the core then
// measures nothing again). Fewer rows than before are all measured again, as
// the core does.
export function setRows<S extends Element, I extends Element>(virtualizer: Virtualizer<S, I>, count: number, margin: number, first: number): boolean {
  const { options } = virtualizer;
  if (count === options.count && margin === options.scrollMargin) return false;
  const inner = virtualizer as unknown as Inner;
  const kept = count < options.count ? 0 : Math.min(first, options.count, builtUpTo(inner, virtualizer as unknown as Virtualizer<Element, Element>));
  const shift = margin - options.scrollMargin;
  virtualizer.setOptions({ ...options, count, scrollMargin: margin });
  const built = inner._singleLaneMeasurements;
  if (kept <= 0 || !built) return true;
  // The core forgets what was pending once it sees the new options.
  inner.getMeasurementOptions();
  if (shift !== 0) moveRows(built, kept, shift);
  // Room for rows to come, so that each new row does not copy the rest.
  if (built.flat.length < count * 2) {
    const flat = new Float64Array(Math.max(count * 2, built.flat.length * 2));
    flat.set(built.flat.subarray(0, kept * 2));
    built.flat = flat;
  }
  inner.pendingMin = kept;
  return true;
}
