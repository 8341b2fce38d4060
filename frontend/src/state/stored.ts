// Shapes of what the page keeps in its own storage. The stored text may be
// cut short by a crash, left by an older version or edited by hand, so each
// reader answers a value of its own shape, or undefined for the default;
// never what was found as it was.
export type Shape<T> = (v: unknown) => T | undefined;

export const text: Shape<string> = (v) => (typeof v === "string" ? v : undefined);

export const flag: Shape<boolean> = (v) => (typeof v === "boolean" ? v : undefined);

export const oneOf =
  <T extends string>(...choices: T[]): Shape<T> =>
  (v) =>
    choices.find((c) => c === v);

// A size in pixels, brought within what its splitter lets the user drag to.
export const size =
  (min: number, max = Infinity): Shape<number> =>
  (v) =>
    typeof v === "number" && Number.isFinite(v) ? Math.max(min, Math.min(max, Math.round(v))) : undefined;

// The entries of the item's shape; what else a list holds is left out.
export const listOf =
  <T>(item: Shape<T>): Shape<T[]> =>
  (v) =>
    Array.isArray(v) ? v.map(item).filter((x): x is T => x !== undefined) : undefined;

// An object with these keys of these shapes (and only them).
export const record =
  <T extends object>(keys: { [K in keyof T]: Shape<T[K]> }): Shape<T> =>
  (v) => {
    if (!v || typeof v !== "object" || Array.isArray(v)) return undefined;
    const read: Partial<T> = {};
    for (const key of Object.keys(keys) as (keyof T)[]) {
      const value = keys[key]((v as Record<keyof T, unknown>)[key]);
      if (value === undefined) return undefined;
      read[key] = value;
    }
    return read as T;
  };

export const orNull =
  <T>(shape: Shape<T>): Shape<T | null> =>
  (v) =>
    v === null ? null : shape(v);
