import { describe, expect, it } from "vitest";
import { blobReferences, HistoryLines, imagesOf, messagesOf, messageTime, olderMessages } from "./reader";

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

describe("HistoryLines", () => {
  it("joins lines cut between pages, multi-byte characters included", () => {
    const text = '{"type":"session","version":3,"id":"s"}\n{"a":"ação"}\n\n{"b":2}\n';
    const bytes = new TextEncoder().encode(text);
    const cut = text.indexOf("ç") + 1; // inside the two bytes of "ç"
    const lines = new HistoryLines();
    const first = lines.push(btoa(String.fromCharCode(...bytes.slice(0, cut))), false);
    const rest = lines.push(btoa(String.fromCharCode(...bytes.slice(cut))), true);
    expect([...first, ...rest]).toEqual([{ type: "session", version: 3, id: "s" }, { a: "ação" }, { b: 2 }]);
  });

  it("drops an unfinished last line and counts it", () => {
    const lines = new HistoryLines();
    expect(lines.push(b64('{"a":1}\n{"b":'), true)).toEqual([{ a: 1 }]);
    expect(lines.skipped).toBe(1);
  });
});

describe("messagesOf and olderMessages", () => {
  const T = 1_700_000_000_000;
  const values = [
    { type: "title", title: "x" },
    { type: "session", version: 3, id: "s" },
    { type: "message", id: "1", message: { role: "user", content: "um", timestamp: T + 1000 } },
    { type: "model_change", provider: "p" },
    { type: "message", id: "2", timestamp: new Date(T + 2000).toISOString(), message: { role: "assistant", content: [{ type: "text", text: "dois" }] } },
    { type: "message", id: "3", message: { role: "user", content: "três", timestamp: T + 3000 } },
  ];

  it("keeps the messages in file order, dated from the entry when the message has no time", () => {
    expect(messagesOf(values).map((m) => [m.role, m.timestamp])).toEqual([
      ["user", T + 1000],
      ["assistant", T + 2000],
      ["user", T + 3000],
    ]);
  });

  it.each([
    [null, 3, false],
    [1_700_000_003_000, 2, true],
    [1_700_000_001_000, 0, true],
    [1_700_000_009_999, 3, false],
  ])("before %s keeps %i messages (stored reached: %s)", (before, count, reached) => {
    const { older, reachedStored } = olderMessages(messagesOf(values), before);
    expect(older).toHaveLength(count);
    expect(reachedStored).toBe(reached);
  });

  it.each([
    [1700000000, 1700000000000],
    [1700000000000, 1700000000000],
    ["2023-11-14T22:13:20Z", 1700000000000],
    ["não", null],
    [0, null],
  ])("messageTime(%s) is %s", (value, ms) => expect(messageTime(value)).toBe(ms));
});

describe("blob references and images", () => {
  const ref = "blob:sha256:" + "ab".repeat(32);
  it("finds well-formed references once, at any depth, never upper-case ones", () => {
    const value = { content: [{ type: "image", data: ref, mimeType: "image/png" }, { data: ref }, { data: ref.toUpperCase() }, { x: "blob:sha256:12" }] };
    expect(blobReferences(value)).toEqual([ref]);
    expect(imagesOf(value as never)).toEqual([{ data: ref, mimeType: "image/png" }]);
  });
});
