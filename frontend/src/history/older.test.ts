import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { OlderHistory } from "./older";

const b64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const T = Date.parse("2024-01-02T10:00:00Z");
const REF = "blob:sha256:" + "cd".repeat(32);

// A session file served in pages of `size` bytes, and one image, as the
// native reader serves them (a cursor per page; images after the last page).
function serve(text: string, size: number) {
  const bytes = new TextEncoder().encode(text);
  const calls: { cursor: string | null; blob: string | null }[] = [];
  let offset = 0;
  useBridge({
    invoke(cmd, args) {
      if (cmd !== "read_vund_history_page") return Promise.reject(new Error(cmd));
      const { cursor, blob } = args as { cursor: string | null; blob: string | null };
      calls.push({ cursor, blob });
      if (blob) return Promise.resolve({ data: b64(new Uint8Array([137, 80, 78, 71])), nextCursor: null, sessionId: "s" });
      if (cursor === null) offset = 0;
      const page = bytes.slice(offset, offset + size);
      offset += page.length;
      return Promise.resolve({ data: b64(page), nextCursor: offset < bytes.length ? `id:${offset}` : null, sessionId: "s" });
    },
    listen: () => Promise.resolve(() => {}),
  });
  return calls;
}

function file(count: number, image = false): string {
  const lines: unknown[] = [{ type: "session", version: 3, id: "s" }];
  for (let i = 0; i < count; ++i) {
    const content: unknown[] = [{ type: "text", text: `antiga ${i}` }];
    if (image && i === 0) content.push({ type: "image", data: REF, mimeType: "image/png" });
    lines.push({ type: "message", message: { role: i % 2 ? "assistant" : "user", content, timestamp: T + i } });
  }
  return lines.map((l) => JSON.stringify(l)).join("\n") + "\n";
}

const texts = (older: OlderHistory) => older.view.value.items.filter((i) => i.kind === "user" || i.kind === "assistant").map((i) => ("text" in i ? i.text : ""));

afterEach(() => useBridge(null));

describe("OlderHistory", () => {
  it("reads one page per step and shows the messages older than the stored ones", async () => {
    const calls = serve(file(10), 200);
    const older = new OlderHistory(() => 7, () => [{ role: "user", content: "nova", timestamp: T + 6 }]);
    await older.next();
    expect(older.view.value.state).toBe("more");
    const first = texts(older);
    expect(first.length).toBeGreaterThan(0);
    while (older.view.value.state === "more") await older.next();
    expect(older.view.value.state).toBe("done");
    expect(texts(older)).toEqual(["antiga 0", "antiga 1", "antiga 2", "antiga 3", "antiga 4", "antiga 5"]);
    expect(calls[0].cursor).toBeNull();
    expect(calls.slice(1).every((c) => c.cursor !== null && c.blob === null)).toBe(true);
    expect(older.view.value.items.every((i) => i.key < 0)).toBe(true);
  });

  it("reads the images once the file has been read to its end", async () => {
    const calls = serve(file(3, true), 64);
    URL.createObjectURL ??= () => "blob:fake";
    const older = new OlderHistory(() => 7, () => []);
    while (older.view.value.state !== "done") await older.next();
    const image = older.view.value.items.find((i) => i.kind === "image");
    expect(image && image.kind === "image" && image.source).toBeTruthy();
    const imageCalls = calls.filter((c) => c.blob !== null);
    expect(imageCalls).toEqual([{ cursor: null, blob: REF }]);
    expect(calls.indexOf(imageCalls[0])).toBe(calls.length - 1);
  });

  it("shows the reader's error and begins a new read on the next step", async () => {
    let fail = true;
    useBridge({
      invoke: () => (fail ? Promise.reject("O arquivo da sessão Vund mudou durante a leitura; o histórico anterior foi preservado. Tente ler novamente.") : Promise.resolve({ data: "", nextCursor: null, sessionId: "s" })),
      listen: () => Promise.resolve(() => {}),
    });
    const older = new OlderHistory(() => 7, () => []);
    await older.next();
    expect(older.view.value.state).toBe("error");
    expect(older.view.value.error).toContain("Tente ler novamente");
    fail = false;
    await older.next();
    expect(older.view.value.state).toBe("done");
  });

  it("does nothing without a running agent", async () => {
    const calls = serve(file(2), 100);
    const older = new OlderHistory(() => null, () => []);
    await older.next();
    expect(calls).toEqual([]);
    expect(older.view.value.state).toBe("idle");
  });
});
