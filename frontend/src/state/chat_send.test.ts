// @vitest-environment jsdom
// A prompt that never reaches the agent (its start fails, or writing the
// prompt to it fails) is not kept or saved as sent: it leaves the
// conversation (saved again without it), the chat says why, and the typed
// text comes back to the prompt box unless something else was typed there
// meanwhile.
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectRecord, SessionRecord, StoredMessage } from "../client/catalog_types";
import { errorPrefixes } from "../client/error_codes";
import { catalog, findSession, remember, selectedSessionId } from "./app";
import { ChatSession } from "./chat";

const earlier: StoredMessage[] = [
  { role: "user", content: [{ type: "text", text: "antes" }], timestamp: 1 },
  { role: "assistant", content: [{ type: "text", text: "resposta" }], timestamp: 2 },
];

// `start`: what starting the agent answers; `write`: what writing a frame does.
function agent(id: string, start: () => Promise<number>, write: () => Promise<null>) {
  // On screen: the listing keeps it found.
  selectedSessionId.value = id;
  remember({ id: `p-${id}`, name: "p", folderPath: `/tmp/${id}` } as ProjectRecord, { id, title: "Sessão", vundSessionFile: null } as SessionRecord);
  const saved: StoredMessage[][] = [];
  useBridge({
    invoke: async (cmd, args = {}) => {
      if (cmd === "load_session_messages") return { messages: earlier, revision: "r0" };
      if (cmd === "save_session_messages") {
        saved.push((args.request as { messages: StoredMessage[] }).messages);
        return `r${saved.length}`;
      }
      if (cmd === "start_vund_session") return start();
      if (cmd === "write_vund_frame") return write();
      return null;
    },
    listen: async () => () => {},
  });
  return saved;
}

const texts = (chat: ChatSession) => chat.view.value.items.map((item) => ("text" in item ? `${item.kind}:${item.text}` : item.kind));

async function settled(chat: ChatSession, saved: StoredMessage[][]) {
  await vi.waitFor(() => expect(texts(chat).some((t) => t.startsWith("error:"))).toBe(true));
  await chat.save();
  expect(chat.view.value.messages).toEqual(earlier);
  expect(saved.at(-1)).toEqual(earlier);
}

describe("a prompt that does not reach the agent", () => {
  afterEach(() => {
    useBridge(null);
    selectedSessionId.value = null;
  });

  const failures = {
    "the agent fails to start": (id: string) => agent(id, async () => Promise.reject(new Error("falha ao iniciar o agente")), async () => null),
    "the write fails": (id: string) =>
      agent(id, async () => 7, async () => Promise.reject(new Error(`${errorPrefixes("vund_not_sent")[0]}canal fechado`))),
    "the agent refuses it": (id: string) => agent(id, async () => 7, async () => Promise.reject(new Error("recusado"))),
  };

  for (const [name, make] of Object.entries(failures)) {
    it(`when ${name} is neither kept nor saved as sent, and goes back to the prompt box`, async () => {
      const id = `envio-${name.replaceAll(" ", "-")}`;
      const saved = make(id);
      const chat = new ChatSession(id);
      await chat.open();
      if (chat.generation !== null) chat.onStatus({ runtimeGeneration: 7, status: "ready", message: null, cwd: null, rtkVersion: null });
      chat.draft.value = "minha pergunta";
      chat.sendDraft();
      await settled(chat, saved);
      expect(texts(chat)).not.toContain("user:minha pergunta");
      // Saved while the agent started (a window ending then keeps it), then
      // saved again without it.
      const holds = (messages: StoredMessage[]) => messages.some((m) => JSON.stringify(m).includes("minha pergunta"));
      expect(saved.some(holds)).toBe(true);
      expect(holds(saved.at(-1) ?? [])).toBe(false);
      await vi.waitFor(() => expect(chat.draft.value).toBe("minha pergunta"));
    });
  }

  it("leaves what was typed meanwhile in the prompt box, and the lost text on screen", async () => {
    let fail: (error: Error) => void = () => {};
    const saved = agent("envio-digitado", () => new Promise((_, reject) => (fail = reject)), async () => null);
    const chat = new ChatSession("envio-digitado");
    void chat.open();
    await vi.waitFor(() => expect(chat.chip.value.kind).toBe("starting"));
    chat.draft.value = "primeira";
    chat.sendDraft();
    chat.draft.value = "segunda";
    fail(new Error("falha ao iniciar o agente"));
    await settled(chat, saved);
    expect(chat.draft.value).toBe("segunda");
    expect(texts(chat).some((t) => t.startsWith("error:") && t.includes("primeira"))).toBe(true);
  });
});

// The session's title taken from a prompt that never reached the agent goes
// back to the default one, unless the session was renamed since.
describe("the title taken from an unsent prompt", () => {
  afterEach(() => {
    useBridge(null);
    selectedSessionId.value = null;
    catalog.value = null;
  });

  // A catalog of one new session whose title renames change; the agent's start
  // answers when `fail` is called.
  function titled(id: string) {
    const project = { id: `p-${id}`, name: "p", folderPath: `/tmp/${id}`, sessions: [] } as unknown as ProjectRecord;
    const state = { title: "Nova sessão", renames: [] as string[], listings: 0, fail: (_: Error) => {} };
    const session = () => ({ id, projectId: project.id, title: state.title, vundSessionFile: null }) as SessionRecord;
    const snapshot = () => ({ projects: [{ ...project, sessions: [session()] }], spaces: [], projectCount: 1, sessionCount: 1 });
    selectedSessionId.value = id;
    remember(project, session());
    useBridge({
      invoke: async (cmd, args = {}) => {
        if (cmd === "load_session_messages") return { messages: [], revision: "r0" };
        if (cmd === "save_session_messages") return "r1";
        if (cmd === "start_vund_session") return new Promise((_, reject) => (state.fail = reject));
        if (cmd === "rename_session") {
          state.title = (args.request as { title: string }).title;
          state.renames.push(state.title);
          return session();
        }
        if (cmd === "list_catalog" || cmd === "list_catalog_since") {
          state.listings++;
          return { ...snapshot(), version: `v${state.listings}` };
        }
        return null;
      },
      listen: async () => () => {},
    });
    return state;
  }

  // Lets the promise callbacks queued by the last answer run.
  const drained = () => new Promise((resolve) => setTimeout(resolve, 0));

  const cases: { name: string; renamedTo: string | null; title: string; renames: string[] }[] = [
    { name: "goes back to the default one", renamedTo: null, title: "Nova sessão", renames: ["minha pergunta", "Nova sessão"] },
    { name: "stays as the user renamed it meanwhile", renamedTo: "Escolhido", title: "Escolhido", renames: ["minha pergunta"] },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      const id = `titulo-${c.title.replaceAll(" ", "-")}`;
      const state = titled(id);
      const chat = new ChatSession(id);
      void chat.open();
      await vi.waitFor(() => expect(chat.chip.value.kind).toBe("starting"));
      chat.draft.value = "minha pergunta";
      chat.sendDraft();
      await vi.waitFor(() => expect(findSession(id)?.session.title).toBe("minha pergunta"));
      if (c.renamedTo) state.title = c.renamedTo;
      const listed = state.listings;
      state.fail(new Error("falha ao iniciar o agente"));
      await vi.waitFor(() => expect(chat.draft.value).toBe("minha pergunta"));
      await vi.waitFor(() => expect(state.listings).toBeGreaterThan(listed));
      await drained();
      await vi.waitFor(() => expect(findSession(id)?.session.title).toBe(c.title));
      expect(state.renames).toEqual(c.renames);
      expect(state.title).toBe(c.title);
    });
  }
});
