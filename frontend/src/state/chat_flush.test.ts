// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { VundFrame } from "../client/agent_types";
import { ChatSession } from "./chat";

const delta = (text: string): VundFrame => ({ type: "message_update", assistantMessageEvent: { type: "text_delta", delta: text } });

describe("a chat's frames per paint", () => {
  afterEach(() => vi.restoreAllMocks());

  it("applies a backlog a slice per paint when time runs out, in order, and all of it when asked", () => {
    const chat = new ChatSession("fatias");
    chat.onFrame({ type: "agent_start" });
    for (let i = 0; i < 4500; ++i) chat.onFrame(delta(i % 10 === 0 ? "|" : "."));
    // Every look at the clock finds the budget spent.
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (now += 100));
    chat.flush(false);
    const first = chat.view.value.items[0];
    expect(first.kind === "assistant" && first.text.length).toBe(1999);
    chat.flush(false);
    const second = chat.view.value.items[0];
    expect(second.kind === "assistant" && second.text.length).toBe(3999);
    chat.flush();
    const all = chat.view.value.items[0];
    expect(all.kind === "assistant" && all.text).toBe(Array.from({ length: 4500 }, (_, i) => (i % 10 === 0 ? "|" : ".")).join(""));
  });
});
