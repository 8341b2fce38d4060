// The page reads the key's status when it opens; a save or a removal that
// answers before that read does says what is true now, and the read's older
// answer (or failure) coming last does not take it back.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { installVovo, loadBenchmarks, newRoutingStore, refreshKey, refreshVovo, removeKey, saveKey, type RoutingStore } from "./routing_store";

afterEach(() => useBridge(null));

const REFUSED = "O armazenamento protegido da chave existe só no Windows.";
const UNREAD = "O estado da chave não pôde ser lido.";
const status = (configured: boolean) => ({ configured, storageAvailable: true });
type Outcome = ReturnType<typeof status> | string;

// The change, its answer, the read's older answer; what the page then shows.
const cases: [string, (store: RoutingStore) => Promise<unknown>, Outcome, Outcome, unknown, string][] = [
  ["a save", (store) => saveKey(store, "sk-or-1"), status(true), status(false), status(true), "Chave salva."],
  // Nothing changed: the read's status is still true, but the refusal stays in sight.
  ["a refused save", (store) => saveKey(store, "sk-or-1"), REFUSED, status(false), status(false), REFUSED],
  ["a removal", removeKey, status(false), status(true), status(false), "Chave removida."],
  ["a save, then a failed read", (store) => saveKey(store, "sk-or-1"), status(true), UNREAD, status(true), "Chave salva."],
];

// A bridge whose calls answer, in any order, when the test says so.
function answeredByTest(): ((o: unknown) => void)[] {
  const pending: ((o: unknown) => void)[] = [];
  useBridge({
    invoke: () => new Promise((resolve, reject) => pending.push((o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)))),
    listen: () => Promise.resolve(() => undefined),
  });
  return pending;
}

it.each(cases)("%s is not undone by the page's first read answering last", async (_, change, answer, older, shown, message) => {
  const pending = answeredByTest();
  const store = newRoutingStore();
  const read = refreshKey(store);
  const changed = change(store);
  pending[1](answer);
  await changed;
  pending[0](older);
  await read;
  expect(store.key.value).toEqual(shown);
  expect(store.keyMessage.value).toBe(message);
});

// The same for the local classifier's set-up and the rankings' forced
// refresh: what the page's first read shows, then its error.
const vovo = (modelReady: boolean) => ({ installed: modelReady, modelReady });
const rankings = (updatedAt: number) => ({ catalog: { updatedAt }, error: null, stale: false });
const UNFETCHED = "Os rankings não puderam ser baixados.";
const readsUndone: [string, (store: RoutingStore) => Promise<void>, (store: RoutingStore) => Promise<void>, unknown, unknown, (store: RoutingStore) => unknown, unknown][] = [
  ["a set-up", refreshVovo, installVovo, vovo(true), vovo(false), (store) => [store.vovo.value, store.vovoReadError.value], [vovo(true), null]],
  ["a forced refresh", (store) => loadBenchmarks(store, null), (store) => loadBenchmarks(store, "force"), rankings(2), rankings(1), (store) => [store.benchmarks.value, store.benchmarksError.value], [rankings(2), null]],
  // The rankings kept are still worth showing, under the refresh's failure.
  ["a failed forced refresh", (store) => loadBenchmarks(store, null), (store) => loadBenchmarks(store, "force"), UNFETCHED, rankings(1), (store) => [store.benchmarks.value, store.benchmarksError.value], [rankings(1), UNFETCHED]],
];

it.each(readsUndone)("%s is not undone by the page's first read answering last", async (_, first, change, answer, older, shown, expected) => {
  const pending = answeredByTest();
  const store = newRoutingStore();
  const read = first(store);
  const changed = change(store);
  pending[1](answer);
  await changed;
  pending[0](older);
  await read;
  expect(shown(store)).toEqual(expected);
});
