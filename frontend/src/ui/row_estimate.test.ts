import { describe, expect, it } from "vitest";
import type { ViewItem } from "../chat/reducer";
import { estimateRow, rowMeasured } from "./Conversation";

let key = 1;
const tool = (): ViewItem => ({ kind: "tool", key: key++, toolCallId: `c${key}`, name: "bash", args: { command: "ls" }, result: null, isError: false, running: false });
const answer = (text: string, streaming = false): ViewItem => ({ kind: "assistant", key: key++, text, thinking: "", streaming, error: null });
const prompt = (text: string): ViewItem => ({ kind: "user", key: key++, text, attachments: [], index: 0 });

// The estimates are shared by every conversation of the page: each case
// uses rows of its own lengths, and runs in order.
describe("a row's estimated height", () => {
  it("takes a folded tool run's measured height, the lowest seen", () => {
    const first = estimateRow(tool());
    rowMeasured(tool(), 42);
    expect(estimateRow(tool())).toBe(42);
    // An opened run is taller: the folded height stays.
    rowMeasured(tool(), 300);
    expect(estimateRow(tool())).toBe(42);
    expect(first).toBeGreaterThan(0);
  });

  it.each([
    ["a finished answer", answer("a".repeat(171)), answer("b".repeat(171)), 69.5, 69.5],
    ["a prompt", prompt("c".repeat(173)), prompt("d".repeat(173)), 51, 51],
    ["an answer measured while it streams", answer("e".repeat(175), true), answer("f".repeat(175)), 90, null],
    ["a row of another length", answer("g".repeat(177)), answer("h".repeat(178)), 33, null],
    ["a row measured with no height (not drawn)", answer("i".repeat(179)), answer("j".repeat(179)), 0, null],
  ])("%s", (_name, measured, next, size, expected) => {
    const before = estimateRow(next);
    rowMeasured(measured, size);
    // The estimate of a row once made stays: a new row object is asked.
    const again = { ...next, key: key++ } as ViewItem;
    expect(estimateRow(again)).toBe(expected ?? before);
  });

  it("keeps an estimate once made for the same row", () => {
    const row = answer("k".repeat(181));
    const before = estimateRow(row);
    rowMeasured(answer("l".repeat(181)), 12);
    expect(estimateRow(row)).toBe(before);
  });
});
