// @vitest-environment jsdom
// What each preference kept in the page's storage reads as at start-up when
// the stored text is damaged: cut short, of an older shape, edited by hand.
import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => localStorage.clear());

// The stored text for every case that is not the reader's own shape.
const DAMAGED = ["not json", "{", '"abc"', "null", "[]", "{}", "[1,2]", '{"a":1}', "true", '""'];

// Stores `raw` under the layout key, then starts the module afresh and
// answers what its value is.
async function startWith<M>(key: string, raw: string | null, load: () => Promise<M>, pick: (m: M) => unknown): Promise<unknown> {
  if (raw !== null) localStorage.setItem(`tarvo.layout.${key}`, raw);
  vi.resetModules();
  return pick(await load());
}

const number = (n: number) => JSON.stringify(n);

interface Reader {
  key: string;
  read: (raw: string | null) => Promise<unknown>;
  fallback: unknown;
  // Stored text of the reader's own shape, or near it, and what it reads as
  // (the damaged cases listed here are left out of DAMAGED's).
  kept: [string, unknown][];
}

const READERS: Reader[] = [
  {
    key: "sidebarWidth",
    read: (raw) => startWith("sidebarWidth", raw, () => import("./layout"), (m) => m.sidebarWidth.value),
    fallback: 300,
    kept: [[number(450), 450], [number(-1), 220], [number(1e9), 600], [number(250.6), 251], ["1e999", 300]],
  },
  {
    key: "panelWidth",
    read: (raw) => startWith("panelWidth", raw, () => import("./layout"), (m) => m.panelWidth.value),
    fallback: 380,
    kept: [[number(500), 500], [number(-1), 260], [number(0), 260], [number(5000), 800]],
  },
  {
    key: "terminalHeight",
    read: (raw) => startWith("terminalHeight", raw, () => import("./workspace"), (m) => m.terminalHeight.value),
    fallback: 280,
    kept: [[number(400), 400], [number(-30), 120]],
  },
  {
    key: "agentBinary",
    read: (raw) => startWith("agentBinary", raw, () => import("./layout"), (m) => m.agentBinary.value),
    fallback: "",
    kept: [['"/opt/vund"', "/opt/vund"], ['"abc"', "abc"], ['""', ""], ["5", ""], ['["/opt/vund"]', ""]],
  },
  {
    key: "memoryChoiceMade",
    read: (raw) => startWith("memoryChoiceMade", raw, () => import("./layout"), (m) => m.memoryChoiceMade.value),
    fallback: false,
    kept: [["true", true], ["false", false], ['"false"', false], ["1", false]],
  },
  {
    key: "model",
    read: (raw) => startWith("model", raw, () => import("./layout"), (m) => m.chosenModel.value),
    fallback: null,
    kept: [
      ['{"provider":"p","id":"m"}', { provider: "p", id: "m" }],
      ['{"provider":"p","id":"m","old":true}', { provider: "p", id: "m" }],
      ['{"provider":1,"id":"m"}', null],
      ['{"provider":"p"}', null],
      ['"p/m"', null],
      ['[{"provider":"p","id":"m"}]', null],
    ],
  },
  {
    key: "firstScreenDismissed",
    read: (raw) => startWith("firstScreenDismissed", raw, () => import("../hints/store"), (m) => m.firstScreenDismissed.value),
    fallback: false,
    kept: [["true", true], ['"yes"', false], ["1", false]],
  },
  {
    key: "theme",
    read: (raw) => startWith("theme", raw, () => import("./theme"), (m) => m.themeChoice.value),
    fallback: "system",
    kept: [['"dark"', "dark"], ['"light"', "light"], ['"blue"', "system"], ["2", "system"]],
  },
  {
    key: "graphifyConfirmed",
    read: (raw) => startWith("graphifyConfirmed", raw, () => import("../manager/graphify_store"), (m) => m.confirmedProjects.value),
    fallback: [],
    kept: [
      ['["/p/a","/p/b"]', ["/p/a", "/p/b"]],
      ["[]", []],
      // A string would answer includes() for any part of it.
      ['"/p/a/b"', []],
      ['["/p/a",3,null,["/p/b"]]', ["/p/a"]],
    ],
  },
];

describe.each(READERS)("the stored $key", ({ read, fallback, kept }) => {
  it("is the default when nothing is stored", async () => expect(await read(null)).toEqual(fallback));
  it.each(DAMAGED.filter((raw) => !kept.some(([k]) => k === raw)))("is the default for %s", async (raw) => expect(await read(raw)).toEqual(fallback));
  it.each(kept)("reads %s as %j", async (raw, value) => expect(await read(raw)).toEqual(value));
});

describe("a chat's stored Builder batches", () => {
  const start = async (batches: string | null, dismissed: string | null) => {
    if (batches !== null) localStorage.setItem("tarvo.layout.builderBatches:s1", batches);
    if (dismissed !== null) localStorage.setItem("tarvo.layout.builderDismissed:s1", dismissed);
    const { BuilderStore } = await import("../builder/store");
    return new BuilderStore("s1", () => null).batches.value.map((b) => [b.id, b.dismissed]);
  };
  const g1 = { goalId: "g1", requestedAt: 1 };
  it.each([
    [null, null, []],
    ['[{"goalId":"g1","requestedAt":1}]', '["g1:1"]', [[g1, true]]],
    ...DAMAGED.map((raw) => [raw, null, []]),
    ['[{"goalId":"g1","requestedAt":1},"x",null,{"goalId":2,"requestedAt":1},{"goalId":"g2"}]', null, [[g1, false]]],
    ...DAMAGED.map((raw) => ['[{"goalId":"g1","requestedAt":1}]', raw, [[g1, false]]]),
    ['[{"goalId":"g1","requestedAt":1}]', '"g1:1"', [[g1, false]]],
  ] as [string | null, string | null, unknown[]][])("batches %s dismissed %s read as %j", async (batches, dismissed, read) =>
    expect(await start(batches, dismissed)).toEqual(read),
  );
});

describe("the routing page's stored classifier", () => {
  it.each([
    [null, "vovo-local"],
    ["jev", "jev"],
    ['"jev"', "vovo-local"],
    ["JEV", "vovo-local"],
    ["{}", "vovo-local"],
  ])("%s reads as %s", async (raw, mode) => {
    if (raw !== null) localStorage.setItem("tarvo.router.classifier", raw);
    const { newRoutingStore } = await import("../manager/routing_store");
    expect(newRoutingStore().mode.value).toBe(mode);
  });
});
