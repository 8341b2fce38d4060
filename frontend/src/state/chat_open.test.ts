// @vitest-environment jsdom
// Opening a stored conversation: a long one's last messages are drawn
// first, then the whole of it, the same rows as read at once, those on
// screen keeping their keys; the session is shown once they are read.
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import type { StoredMessage } from "../client/catalog_types";
import { fromMessages, type ChatView } from "../chat/reducer";
import { selectedSessionId } from "./app";
import { ChatSession, chatFor, FIRST_MESSAGES, FIRST_ROWS_WAIT_MS, openSession } from "./chat";

// Prompts, answers with a tool call, the tool's results: a result's call
// may lie before the first message drawn.
function conversation(count: number): StoredMessage[] {
  const messages: StoredMessage[] = [];
  for (let i = 0; messages.length < count; ++i) {
    messages.push({ role: "user", content: [{ type: "text", text: `pergunta ${i}` }], timestamp: i });
    messages.push({ role: "assistant", content: [{ type: "text", text: `resposta ${i}` }, { type: "toolCall", id: `t${i}`, name: "read", arguments: {} }], timestamp: i });
    messages.push({ role: "toolResult", toolCallId: `t${i}`, toolName: "read", content: [{ type: "text", text: `lido ${i}` }], isError: false });
  }
  return messages.slice(0, count);
}

const withoutKeys = (view: ChatView) => view.items.map(({ key: _key, ...rest }) => rest);

describe("opening a stored conversation", () => {
  afterEach(() => useBridge(null));

  for (const count of [0, 5, FIRST_MESSAGES - 1, FIRST_MESSAGES, FIRST_MESSAGES + 1, 301, 2000]) {
    it(`of ${count} messages shows all of them, the last first`, async () => {
      const stored = conversation(count);
      const asked: Record<string, unknown>[] = [];
      useBridge({
        invoke: async (cmd, args = {}) => {
          if (cmd !== "load_session_messages") return null;
          asked.push(args);
          const skip = typeof args.allButLast === "number" ? args.allButLast : 0;
          const upTo = stored.slice(0, Math.max(0, stored.length - skip));
          const part = typeof args.last === "number" ? upTo.slice(Math.max(0, upTo.length - args.last)) : upTo;
          return args.withRevision ? { messages: part, revision: "r" } : part;
        },
        listen: async () => () => {},
      });
      const chat = new ChatSession(`aberta-${count}`);
      const drawn: ChatView[] = [];
      const stop = chat.view.subscribe((view) => drawn.push(view));
      await chat.open();
      stop();
      const view = chat.view.value;
      expect(view.messages).toEqual(stored);
      expect(withoutKeys(view)).toEqual(withoutKeys(fromMessages(stored)));
      const keys = view.items.map((item) => item.key);
      expect(new Set(keys).size).toBe(keys.length);
      expect(Math.max(0, ...keys)).toBeLessThan(view.nextKey);
      // What was drawn first: the last messages alone.
      const first = drawn.find((v) => v.messages.length > 0);
      if (count === 0) return expect(first).toBeUndefined();
      expect(first?.messages).toEqual(stored.slice(-FIRST_MESSAGES));
      expect(asked.length).toBe(count < FIRST_MESSAGES ? 1 : 2);
      // The rows that were on screen keep their keys.
      expect(view.items.slice(-5).map((i) => i.key)).toEqual(first?.items.slice(-5).map((i) => i.key));
    });
  }
});

// A session is shown once its last messages are read (drawn once, with
// them), or after a bound when the read is slow; of two asked for in turn,
// the later one is shown.
describe("showing an opened session", () => {
  afterEach(() => {
    useBridge(null);
    vi.useRealTimers();
    selectedSessionId.value = null;
  });

  for (const reads of ["answered", "slow"] as const) {
    it(`shows it once its last messages are ${reads === "answered" ? "read" : "late"}`, async () => {
      vi.useFakeTimers();
      const answers: ((read: { messages: StoredMessage[]; revision: string }) => void)[] = [];
      useBridge({
        invoke: (cmd) => (cmd === "load_session_messages" ? new Promise((resolve) => answers.push(resolve)) : new Promise(() => {})),
        listen: async () => () => {},
      });
      selectedSessionId.value = "antes";
      const id = `mostrada-${reads}`;
      openSession(id);
      await vi.advanceTimersByTimeAsync(FIRST_ROWS_WAIT_MS - 1);
      expect(selectedSessionId.value).toBe("antes");
      if (reads === "answered") {
        answers[0]({ messages: conversation(3), revision: "r" });
        await vi.advanceTimersByTimeAsync(0);
        expect(chatFor(id).view.value.messages.length).toBe(3);
      } else await vi.advanceTimersByTimeAsync(1);
      expect(selectedSessionId.value).toBe(id);
    });
  }

  it("shows the later of two sessions asked for in turn", async () => {
    const answers: ((read: { messages: StoredMessage[]; revision: string }) => void)[] = [];
    useBridge({
      invoke: (cmd) => (cmd === "load_session_messages" ? new Promise((resolve) => answers.push(resolve)) : new Promise(() => {})),
      listen: async () => () => {},
    });
    openSession("primeira");
    openSession("segunda");
    answers[1]({ messages: [], revision: "r" });
    // Past waitFor's default second: a loaded machine may hold the worker that long.
    await vi.waitFor(() => expect(selectedSessionId.value).toBe("segunda"), { timeout: 30_000 });
    answers[0]({ messages: [], revision: "r" });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(selectedSessionId.value).toBe("segunda");
  });
});
