// @vitest-environment jsdom
// A start given up (the user's cancel, or the session deleted) leaves no
// agent running unclaimed: one whose start answers only afterwards is
// stopped as a stop stops one; one that answered before a cancel stays the
// chat's, and the cancel goes to its start.
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { remember, selectedSessionId } from "./app";
import { ChatSession } from "./chat";

// The start answers generation 9 when `answer` is called; every command is logged.
function agent(id: string) {
  selectedSessionId.value = id;
  remember({ id: `p-${id}`, name: "p", folderPath: `/tmp/${id}` } as ProjectRecord, { id, title: "Sessão", vundSessionFile: null } as SessionRecord);
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  let answer: (generation: number) => void = () => {};
  useBridge({
    invoke: async (cmd, args = {}) => {
      sent.push({ cmd, args });
      if (cmd === "load_session_messages") return { messages: [], revision: "r0" };
      if (cmd === "start_vund_session") return new Promise<number>((resolve) => (answer = resolve));
      return null;
    },
    listen: async () => () => {},
  });
  return { sent, answer: (generation: number) => answer(generation) };
}

const named = (sent: { cmd: string }[], cmd: string) => sent.filter((c) => c.cmd === cmd);

describe("a cancelled start", () => {
  afterEach(() => {
    useBridge(null);
    selectedSessionId.value = null;
  });

  // How the start is given up: the user's cancel, or the session's deletion.
  const endings = {
    "the start is cancelled": (chat: ChatSession) => chat.cancelStart(),
    "the session is deleted": (chat: ChatSession) => chat.end(),
  };

  for (const [name, giveUp] of Object.entries(endings)) {
    it(`stops the agent whose start answers after ${name}`, async () => {
      const id = `tarde-${name.replaceAll(" ", "-")}`;
      const { sent, answer } = agent(id);
      const chat = new ChatSession(id);
      const opened = chat.open();
      await vi.waitFor(() => expect(named(sent, "start_vund_session")).toHaveLength(1));
      await giveUp(chat);
      expect(named(sent, "cancel_vund_startup")).toHaveLength(1);
      answer(9);
      await opened;
      await vi.waitFor(() => expect(named(sent, "stop_vund_session")).toEqual([{ cmd: "stop_vund_session", args: { runtimeGeneration: 9 } }]));
      expect(chat.generation).toBeNull();
      // Nothing of it holds the chat open any more.
      expect(chat.inUse()).toBe(false);
    });
  }

  it("keeps the agent that answered before the cancel, whose start the cancel names", async () => {
    const { sent, answer } = agent("cancelada-depois");
    const chat = new ChatSession("cancelada-depois");
    const opened = chat.open();
    await vi.waitFor(() => expect(named(sent, "start_vund_session")).toHaveLength(1));
    const requestId = chat.requestId;
    answer(9);
    await opened;
    expect(chat.generation).toBe(9);
    await chat.cancelStart();
    expect(named(sent, "cancel_vund_startup")).toEqual([{ cmd: "cancel_vund_startup", args: { requestId } }]);
    expect(named(sent, "stop_vund_session")).toEqual([]);
    // The native side ends an agent not yet ready with the cancel.
    chat.onStatus({ runtimeGeneration: 9, status: "superseded", message: "cancelada", cwd: null, rtkVersion: null });
    expect(chat.generation).toBeNull();
  });
});
