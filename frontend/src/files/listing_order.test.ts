// Each change of the project lists the tree's folders again (files deleted
// one after the other): a folder's older listing, or its failure, coming
// after a newer one is not shown, where it brought back a file deleted since.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { loadFolder, treeFor } from "./store";

afterEach(() => useBridge(null));

const listing = (...names: string[]) => ({ entries: names.map((name) => ({ name })), truncated: false });

const cases: [string, unknown][] = [
  ["listing", listing("a.txt", "b.txt")],
  ["failure", "A pasta não pôde ser lida."],
];

it.each(cases)("an older %s of a folder coming last is dropped", async (_, older) => {
  const pending: ((o: unknown) => void)[] = [];
  useBridge({
    invoke: () => new Promise((resolve, reject) => pending.push((o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)))),
    listen: async () => () => {},
  });
  const store = treeFor(`/projeto-${_}`);
  const first = loadFolder(store, "");
  const second = loadFolder(store, "");
  pending[1](listing("b.txt"));
  await second;
  pending[0](older);
  await first;
  expect(store.listings.value.get("")).toEqual(listing("b.txt"));
});
