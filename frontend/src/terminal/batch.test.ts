import { describe, expect, it } from "vitest";
import { nextSize, outputBatch, take, writtenInTurns, type Part, type Scheduler, type SliceSizes, type Turns } from "./batch";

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
// `limit` fixes the size of every write; `sizes` and `parse` (what each
// write takes to parse, in ms) let it follow the parse time.
function terminal(limit?: number, sizes?: SliceSizes, parse = 0) {
  const clock = manual();
  const writes: string[] = [];
  const done: (() => void)[] = [];
  const acks: number[] = [];
  let time = 0;
  const batch = outputBatch(
    (text, started, finished) => {
      writes.push(text);
      time += 1000;
      started();
      done.push(() => {
        time += parse;
        finished();
      });
    },
    (events) => acks.push(events),
    clock.scheduler,
    sizes ?? (limit === undefined ? undefined : { first: limit, least: limit, most: limit, taskMs: 40 }),
    () => time,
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

describe("outputBatch's pace", () => {
  it("sizes each write to what the last parsed in the time one task should take", () => {
    const t = terminal(undefined, { first: 4, least: 2, most: 8, taskMs: 40 }, 20);
    t.batch.push("a".repeat(30));
    t.clock.paint();
    for (let i = 0; i < 3; i++) t.finish();
    expect(t.writes.map((w) => w.length)).toEqual([4, 8, 8, 8]);
    const slow = terminal(undefined, { first: 8, least: 2, most: 8, taskMs: 40 }, 160);
    slow.batch.push("a".repeat(30));
    slow.clock.paint();
    for (let i = 0; i < 2; i++) slow.finish();
    expect(slow.writes.map((w) => w.length)).toEqual([8, 2, 2]);
  });

  it("hands over what arrived while xterm.js was writing once it calls back, without waiting for a paint", () => {
    const t = terminal();
    t.batch.push("a");
    t.clock.paint();
    t.batch.push("b");
    t.finish();
    expect(t.writes).toEqual(["a", "b"]);
    expect(t.clock.pending).toHaveLength(0);
    t.finish();
    expect(t.acks).toEqual([1, 1]);
  });
});

describe("nextSize", () => {
  const sizes: SliceSizes = { first: 100, least: 10, most: 1000, taskMs: 40 };
  const cases: [string, number, number, number, number][] = [
    ["a full write parsed fast grows at most twofold", 100, 100, 1, 200],
    ["a full write parsed in half the time grows to twice", 100, 100, 20, 200],
    ["a full write parsed a little fast grows to the aim", 100, 100, 32, 125],
    ["a short write parsed fast leaves the size alone", 100, 10, 1, 100],
    ["a slow write shrinks it at once", 100, 100, 400, 10],
    ["a slow short write shrinks it too", 100, 40, 80, 20],
    ["never under the least", 100, 100, 4000, 10],
    ["never over the most", 800, 800, 1, 1000],
    ["a write timed at nothing grows it", 100, 100, 0, 200],
  ];
  for (const [name, size, written, ms, expected] of cases) it(name, () => expect(nextSize(size, written, ms, sizes)).toBe(expected));
});

describe("nextSize over a flood", () => {
  // Full slices one after another, each taking the given ms to parse: the
  // sizes chosen after each.
  const sizes: SliceSizes = { first: 512, least: 256, most: 32768, taskMs: 40 };
  const run = (start: number, times: number[]) => {
    const out: number[] = [];
    let size = start;
    for (const ms of times) out.push((size = nextSize(size, size, ms, sizes)));
    return out;
  };
  const cases: [string, number, number[], number[]][] = [
    ["slow slices while xterm.js is cold keep them small", 512, [80, 60, 30], [256, 256, 341]],
    ["fast slices grow twofold a step up to the cap", 512, [5, 5, 5, 5, 5, 5, 5], [1024, 2048, 4096, 8192, 16384, 32768, 32768]],
    ["one slow slice shrinks the next at once, and fast ones grow it again", 32768, [20, 160, 10, 10], [32768, 8192, 16384, 32768]],
  ];
  for (const [name, start, times, expected] of cases) it(name, () => expect(run(start, times)).toEqual(expected));
});

// The writes `take` cuts the parts into, one after another.
function slices(parts: readonly Part[], limit: number): { text: string; events: number }[] {
  const rest = parts.map((p) => ({ ...p }));
  const out: { text: string; events: number }[] = [];
  while (rest.length > 0) out.push(take(rest, limit));
  return out;
}

describe("take", () => {
  const part = (text: string, fromShell = true) => ({ text, fromShell });
  const cases: [string, ReturnType<typeof part>[], number, { text: string; events: number }[]][] = [
    ["parts that fit share a write", [part("ab"), part("c")], 4, [{ text: "abc", events: 2 }]],
    ["a part that fills the write exactly ends in it", [part("abcd"), part("e")], 4, [{ text: "abcd", events: 1 }, { text: "e", events: 1 }]],
    ["a long part spans writes and counts in its last", [part("abcdefghij")], 4, [{ text: "abcd", events: 0 }, { text: "efgh", events: 0 }, { text: "ij", events: 1 }]],
    ["a character outside the basic plane stays whole", [part("a😀b")], 2, [{ text: "a", events: 0 }, { text: "😀", events: 0 }, { text: "b", events: 1 }]],
    ["the page's own lines count for nothing", [part("ab", false), part("c")], 4, [{ text: "abc", events: 1 }]],
    ["the page's own line is not cut: it opens the next write", [part("ab"), part("[fim]", false), part("c")], 4, [{ text: "ab", events: 1 }, { text: "[fim]", events: 0 }, { text: "c", events: 1 }]],
    ["the page's own line longer than a write goes whole", [part("[o processo]", false), part("c")], 4, [{ text: "[o processo]", events: 0 }, { text: "c", events: 1 }]],
  ];
  for (const [name, parts, limit, expected] of cases) it(name, () => expect(slices(parts, limit)).toEqual(expected));
});

// A step of a terminal written in turns: text pushed (from the shell unless
// `page`), a paint, a flush or the end of the view.
type Step = string | { page: string } | "paint" | "flush" | "dispose";

// Runs the steps against a writer that takes `msPerChar` a character on a
// fake clock: the log of writes ("w:text"), acknowledgements ("a:n") and
// paints ("|"), and whether a turn still waits for a paint.
function turnsLog(turns: Turns, msPerChar: (at: number) => number, steps: Step[]): { log: string[]; waiting: boolean } {
  const clock = manual();
  const log: string[] = [];
  let time = 0;
  let written = 0;
  const batch = writtenInTurns(
    (text) => {
      log.push(`w:${text}`);
      for (let i = 0; i < text.length; i++) time += msPerChar(written++);
    },
    (events) => log.push(`a:${events}`),
    clock.scheduler,
    turns,
    () => time,
  );
  for (const step of steps) {
    if (step === "paint") log.push("|"), clock.paint();
    else if (step === "flush") batch.flush();
    else if (step === "dispose") batch.dispose();
    else if (typeof step === "string") batch.push(step);
    else batch.push(step.page, false);
  }
  return { log, waiting: clock.pending.length > 0 };
}

describe("writtenInTurns", () => {
  const fixed = (piece: number, budgetMs: number): Turns => ({ budgetMs, pieces: { first: piece, least: piece, most: piece, taskMs: 1 } });
  const cases: [string, Turns, (at: number) => number, Step[], string[], boolean][] = [
    ["nothing is written before the next paint; then all of it, acknowledged", fixed(8, 10), () => 0, ["a", "", "b", "c"], [], true],
    ["what arrived between two paints goes in one piece, each event acknowledged once", fixed(8, 10), () => 0, ["a", "b", "c", "paint"], ["|", "w:abc", "a:3"], false],
    [
      "a turn ends once its time is spent, the rest after the next paint",
      fixed(4, 10),
      () => 1,
      ["abcdefghijklmn", "paint", "paint"],
      ["|", "w:abcd", "w:efgh", "w:ijkl", "|", "w:mn", "a:1"],
      false,
    ],
    [
      "each event is acknowledged in the turn that writes its end",
      fixed(4, 6),
      () => 1,
      ["ab", "cdefghij", "k", "paint", "paint", "paint"],
      ["|", "w:abcd", "w:efgh", "a:1", "|", "w:ijk", "a:2", "|"],
      false,
    ],
    ["what arrives while a turn waits joins it", fixed(4, 2), () => 1, ["abcdef", "paint", "gh", "paint"], ["|", "w:abcd", "|", "w:efgh", "a:2"], false],
    ["the page's own lines are never acknowledged nor cut", fixed(4, 100), () => 0, ["ab", { page: "[fim]" }, "c", "paint"], ["|", "w:ab", "w:[fim]", "w:c", "a:2"], false],
    ["a flush writes a turn at once", fixed(4, 100), () => 0, ["abc", "flush"], ["w:abc", "a:1"], false],
    ["nothing is written nor acknowledged once disposed", fixed(4, 100), () => 0, ["abc", "dispose", "d", "paint"], ["|"], false],
    [
      "pieces start small and grow while fast, and shrink at once after a slow one",
      { budgetMs: 1000, pieces: { first: 2, least: 2, most: 8, taskMs: 4 } },
      (at) => (at >= 14 && at < 22 ? 4 : 0),
      ["abcdefghijklmnopqrstuvwxyz", "paint"],
      ["|", "w:ab", "w:cdef", "w:ghijklmn", "w:opqrstuv", "w:wx", "w:yz", "a:1"],
      false,
    ],
  ];
  for (const [name, turns, msPerChar, steps, log, waiting] of cases)
    it(name, () => expect(turnsLog(turns, msPerChar, steps)).toEqual({ log, waiting }));
});
