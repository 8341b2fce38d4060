// The page reads the key's status when it opens; a save or a removal that
// answers before that read does says what is true now, and the read's older
// answer (or failure) coming last does not take it back.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { newRoutingStore, refreshKey, removeKey, saveKey, type RoutingStore } from "./routing_store";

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

it.each(cases)("%s is not undone by the page's first read answering last", async (_, change, answer, older, shown, message) => {
  const pending: ((o: Outcome) => void)[] = [];
  useBridge({
    invoke: () => new Promise((resolve, reject) => pending.push((o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)))),
    listen: () => Promise.resolve(() => undefined),
  });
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
