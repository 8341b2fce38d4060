// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { describeReaders, startWith } from "../state/stored.test_support";

describeReaders([
  {
    key: "graphifyConfirmed",
    read: (raw) => startWith("graphifyConfirmed", raw, () => import("./graphify_store"), (m) => m.confirmedProjects.value),
    fallback: [],
    kept: [
      ['["/p/a","/p/b"]', ["/p/a", "/p/b"]],
      ["[]", []],
      // A string would answer includes() for any part of it.
      ['"/p/a/b"', []],
      ['["/p/a",3,null,["/p/b"]]', ["/p/a"]],
    ],
  },
]);

afterEach(() => localStorage.clear());

describe("the routing page's stored classifier", () => {
  it.each([
    [null, "vovo-local"],
    ["jev", "jev"],
    ['"jev"', "vovo-local"],
    ["JEV", "vovo-local"],
    ["{}", "vovo-local"],
  ])("%s reads as %s", async (raw, mode) => {
    if (raw !== null) localStorage.setItem("tarvo.router.classifier", raw);
    const { newRoutingStore } = await import("./routing_store");
    expect(newRoutingStore().mode.value).toBe(mode);
  });
});
