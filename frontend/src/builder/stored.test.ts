// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { DAMAGED } from "../state/stored.test_support";

afterEach(() => localStorage.clear());

describe("a chat's stored Builder batches", () => {
  const start = async (batches: string | null, dismissed: string | null) => {
    if (batches !== null) localStorage.setItem("tarvo.layout.builderBatches:s1", batches);
    if (dismissed !== null) localStorage.setItem("tarvo.layout.builderDismissed:s1", dismissed);
    const { BuilderStore } = await import("./store");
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
