// Status reads of the Graphify page overlap (the project picked first and
// the one picked next, the page's own and a click on Atualizar, the one after
// a set-up): whatever answers after a newer read was asked for, or once
// another project is picked, stays out.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { managerProject } from "../state/manager";
import { newGraphifyStore, refreshStatus, startSetup } from "./graphify_store";

afterEach(() => {
  useBridge(null);
  managerProject.value = null;
});

const REFUSED = "O uv não respondeu.";
type Outcome = { projectPath: string; version: string } | string;
const pending: ((o: Outcome) => void)[] = [];

function bridge(): void {
  pending.length = 0;
  useBridge({
    invoke: () => new Promise((resolve, reject) => pending.push((o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)))),
    listen: () => Promise.resolve(() => undefined),
  });
}

const A = (version: string) => ({ projectPath: "/a", version });
const B = (version: string) => ({ projectPath: "/b", version });

// The folder read first, then the one read next; their answers (the newer
// first); what the page shows of the project picked last.
const cases: [string, string, string, Outcome, Outcome, Outcome | null, string | null][] = [
  ["another project's answer", "/a", "/b", B("1"), A("1"), B("1"), null],
  ["another project's failure", "/a", "/b", B("1"), REFUSED, B("1"), null],
  ["an older answer of the same project", "/b", "/b", B("2"), B("1"), B("2"), null],
  ["an older failure of the same project", "/b", "/b", B("2"), REFUSED, B("2"), null],
];

it.each(cases)("%s that lands last is dropped", async (_, first, second, newer, older, shown, error) => {
  bridge();
  const store = newGraphifyStore();
  managerProject.value = first;
  const reading = refreshStatus(store, first);
  managerProject.value = second;
  const reread = refreshStatus(store, second);
  pending[1](newer);
  await reread;
  pending[0](older);
  await reading;
  expect(store.status.value).toEqual(shown);
  expect(store.statusError.value).toBe(error);
});

it("a set-up that ends once another project is picked does not show its status there", async () => {
  bridge();
  const store = newGraphifyStore();
  managerProject.value = "/a";
  const setup = startSetup(store, "/a");
  managerProject.value = "/b";
  const reread = refreshStatus(store, "/b");
  pending[1](B("1"));
  await reread;
  pending[0](A("2"));
  await new Promise((r) => setTimeout(r, 0));
  // The read of its project that follows, if it asks one.
  pending[2]?.(A("2"));
  await setup;
  expect(store.status.value).toEqual(B("1"));
});
