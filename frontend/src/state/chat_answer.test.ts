// @vitest-environment jsdom
// An answer to the agent's question is kept in the conversation only once
// the agent got it; one whose write fails gives the question back.
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectRecord, SessionRecord, StoredMessage } from "../client/catalog_types";
import { notices, remember, selectedSessionId } from "./app";
import { ChatSession } from "./chat";

// An agent whose answers to questions are written by `answer`.
function agent(id: string, answer: () => Promise<null>) {
  selectedSessionId.value = id;
  remember({ id: `p-${id}`, name: "p", folderPath: `/tmp/${id}` } as ProjectRecord, { id, title: "Sessão", vundSessionFile: null } as SessionRecord);
  const saved: StoredMessage[][] = [];
  useBridge({
    invoke: async (cmd, args = {}) => {
      if (cmd === "load_session_messages") return { messages: [], revision: "r0" };
      if (cmd === "save_session_messages") {
        saved.push((args.request as { messages: StoredMessage[] }).messages);
        return `r${saved.length}`;
      }
      if (cmd === "start_vund_session") return 7;
      if (cmd === "write_vund_frame") return (args.frame as { type: string }).type === "extension_ui_response" ? answer() : null;
      return null;
    },
    listen: async () => () => {},
  });
  return saved;
}

const answered = (messages: readonly StoredMessage[]) => messages.some((m) => JSON.stringify(m).includes("Resposta: Permitir"));

afterEach(() => {
  useBridge(null);
  selectedSessionId.value = null;
  notices.value = [];
});

describe("an answer to the agent's question", () => {
  it.each([
    { name: "written", write: async () => null, kept: true },
    { name: "refused", write: () => Promise.reject(new Error("O agente não recebeu a resposta.")), kept: false },
  ])("$name: recorded only when the agent got it, else the question comes back", async ({ name, write, kept }) => {
    const id = `resposta-${name}`;
    const saved = agent(id, write);
    const chat = new ChatSession(id);
    await chat.open();
    chat.onStatus({ runtimeGeneration: 7, status: "ready", message: null, cwd: null, rtkVersion: null });
    chat.onFrame({ type: "extension_ui_request", id: "r1", method: "select", title: "Executar ls?", options: ["Permitir", "Negar"] });
    const [prompt] = chat.prompts.value;
    chat.answer(prompt, 0);
    expect(chat.prompts.value).toEqual([]);
    await vi.waitFor(() => expect(kept ? saved.length : notices.value.length).toBeGreaterThan(0));
    await chat.save();
    expect(answered(chat.view.value.messages)).toBe(kept);
    expect(saved.some(answered)).toBe(kept);
    expect(chat.prompts.value).toEqual(kept ? [] : [prompt]);
  });
});
