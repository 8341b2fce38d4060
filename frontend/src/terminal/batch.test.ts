import { describe, expect, it } from "vitest";
import { outputBatch, slices, type Scheduler } from "./batch";

function manual() {
  const pending: (() => void)[] = [];
  const scheduler: Scheduler = {
    schedule(run) {
      pending.push(run);
      return () => {
        const at = pending.indexOf(run);
        if (at >= 0) pending.splice(at, 1);
      };
    },
  };
  return { scheduler, pending, paint: () => pending.splice(0).forEach((r) => r()) };
}

// A terminal whose writes finish when the test says so.
function terminal(limit?: number) {
  const clock = manual();
  const writes: string[] = [];
  const done: (() => void)[] = [];
  const acks: number[] = [];
  const batch = outputBatch(
    (text, finished) => {
      writes.push(text);
      done.push(finished);
    },
    (events) => acks.push(events),
    clock.scheduler,
    limit,
  );
  return { clock, writes, acks, batch, finish: () => done.shift()!() };
}

describe("outputBatch", () => {
  it("writes what arrived between two paints in one write, in order, and acknowledges it once written", () => {
    const t = terminal();
    t.batch.push("a");
    t.batch.push("");
    t.batch.push("b");
    t.batch.push("c");
    expect(t.writes).toEqual([]);
    expect(t.clock.pending).toHaveLength(1);
    t.clock.paint();
    expect(t.writes).toEqual(["abc"]);
    expect(t.acks).toEqual([]);
    t.finish();
    expect(t.acks).toEqual([3]);
    t.clock.paint();
    expect(t.writes).toEqual(["abc"]);
  });

  it("hands a backlog over in small writes, each once the last is written, each event acknowledged once all of it is written", () => {
    const t = terminal(4);
    t.batch.push("ab");
    t.batch.push("cdefghij");
    t.batch.push("k");
    t.clock.paint();
    expect(t.writes).toEqual(["abcd"]);
    t.finish();
    expect(t.acks).toEqual([1]);
    expect(t.writes).toEqual(["abcd", "efgh"]);
    t.batch.push("lm");
    t.clock.paint();
    expect(t.writes).toEqual(["abcd", "efgh"]);
    t.finish();
    expect(t.acks).toEqual([1]);
    expect(t.writes).toEqual(["abcd", "efgh", "ijk"]);
    t.finish();
    expect(t.acks).toEqual([1, 2]);
    expect(t.writes).toEqual(["abcd", "efgh", "ijk", "lm"]);
    t.finish();
    expect(t.acks).toEqual([1, 2, 1]);
  });

  it("does not acknowledge the page's own lines", () => {
    const t = terminal();
    t.batch.push("saída");
    t.batch.push("[o processo terminou com o código 0]", false);
    t.clock.paint();
    t.finish();
    expect(t.acks).toEqual([1]);
  });

  it("drops what waits when disposed, and acknowledges nothing after", () => {
    const t = terminal();
    t.batch.push("x");
    t.clock.paint();
    t.batch.push("y");
    t.batch.dispose();
    t.finish();
    t.clock.paint();
    expect(t.writes).toEqual(["x"]);
    expect(t.acks).toEqual([]);
  });
});

describe("slices", () => {
  const part = (text: string, fromShell = true) => ({ text, fromShell });
  const cases: [string, ReturnType<typeof part>[], number, { text: string; events: number }[]][] = [
    ["parts that fit share a write", [part("ab"), part("c")], 4, [{ text: "abc", events: 2 }]],
    ["a part that fills the write exactly ends in it", [part("abcd"), part("e")], 4, [{ text: "abcd", events: 1 }, { text: "e", events: 1 }]],
    ["a long part spans writes and counts in its last", [part("abcdefghij")], 4, [{ text: "abcd", events: 0 }, { text: "efgh", events: 0 }, { text: "ij", events: 1 }]],
    ["a character outside the basic plane stays whole", [part("a😀b")], 2, [{ text: "a", events: 0 }, { text: "😀", events: 0 }, { text: "b", events: 1 }]],
    ["the page's own lines count for nothing", [part("ab", false), part("c")], 4, [{ text: "abc", events: 1 }]],
  ];
  for (const [name, parts, limit, expected] of cases) it(name, () => expect(slices(parts, limit)).toEqual(expected));
});
