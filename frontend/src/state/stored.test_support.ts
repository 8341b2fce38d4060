// What each preference kept in the page's storage reads as at start-up when
// the stored text is damaged: cut short, of an older shape, edited by hand.
// Used by tests only.
import { afterEach, describe, expect, it, vi } from "vitest";

// The stored text for every case that is not the reader's own shape.
export const DAMAGED = ["not json", "{", '"abc"', "null", "[]", "{}", "[1,2]", '{"a":1}', "true", '""'];

// Stores `raw` under the layout key, then starts the module afresh and
// answers what its value is.
export async function startWith<M>(key: string, raw: string | null, load: () => Promise<M>, pick: (m: M) => unknown): Promise<unknown> {
  if (raw !== null) localStorage.setItem(`tarvo.layout.${key}`, raw);
  vi.resetModules();
  return pick(await load());
}

export const number = (n: number) => JSON.stringify(n);

export interface Reader {
  key: string;
  read: (raw: string | null) => Promise<unknown>;
  fallback: unknown;
  // Stored text of the reader's own shape, or near it, and what it reads as
  // (the damaged cases listed here are left out of DAMAGED's).
  kept: [string, unknown][];
}

export function describeReaders(readers: Reader[]): void {
  afterEach(() => localStorage.clear());
  describe.each(readers)("the stored $key", ({ read, fallback, kept }) => {
    it("is the default when nothing is stored", async () => expect(await read(null)).toEqual(fallback));
    it.each(DAMAGED.filter((raw) => !kept.some(([k]) => k === raw)))("is the default for %s", async (raw) => expect(await read(raw)).toEqual(fallback));
    it.each(kept)("reads %s as %j", async (raw, value) => expect(await read(raw)).toEqual(value));
  });
}
