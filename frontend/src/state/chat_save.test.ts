// @vitest-environment jsdom
// A chat's save names the stored conversation as the page read it or last
// saved it (its revision, and how many messages it held), so that a save
// over messages another window stored since is refused rather than dropping
// them; after a refusal the chat says so once, keeps its messages, and saves
// nothing more until the user opens the stored version or saves over it.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { StoredMessage } from "../client/catalog_types";
import { errorPrefixes } from "../client/error_codes";
import { notices, selectedSessionId } from "./app";
import { ChatSession, CONVERSATION_CHANGED, FIRST_MESSAGES } from "./chat";

const message = (i: number, text = `pergunta ${i}`): StoredMessage => ({ role: "user", content: [{ type: "text", text }], timestamp: i });

// A catalog of one conversation that answers as the native side does: a
// save naming another revision than the stored one is refused unless it
// writes what is stored already.
function catalog(initial: StoredMessage[], refuse: () => boolean = () => false) {
  const stored = { messages: initial, revision: "r0", saved: 0 };
  const saves: Record<string, unknown>[] = [];
  const same = (a: StoredMessage[], b: StoredMessage[]) => JSON.stringify(a) === JSON.stringify(b);
  // Another window's save.
  const otherWindow = (messages: StoredMessage[]) => {
    stored.messages = messages;
    stored.revision = `r${++stored.saved}`;
  };
  useBridge({
    invoke: async (cmd, args = {}) => {
      if (cmd === "load_session_messages") {
        const skip = typeof args.allButLast === "number" ? args.allButLast : 0;
        const upTo = stored.messages.slice(0, Math.max(0, stored.messages.length - skip));
        const part = typeof args.last === "number" ? upTo.slice(Math.max(0, upTo.length - args.last)) : upTo;
        return args.withRevision ? { messages: part, revision: stored.revision } : part;
      }
      if (cmd === "save_session_messages") {
        const request = args.request as { messages: StoredMessage[]; loadedRevision?: string };
        saves.push(request);
        if (refuse()) throw new Error("A conversa desta sessão foi salva em outra janela desde que foi aberta aqui.");
        const named = request.loadedRevision;
        if (same(request.messages, stored.messages)) return named === undefined ? null : stored.revision;
        if (named !== undefined && named !== stored.revision) throw new Error(errorPrefixes("conversation_changed")[0]);
        otherWindow(request.messages);
        return named === undefined ? null : stored.revision;
      }
      return null;
    },
    listen: async () => () => {},
  });
  return { stored, saves, otherWindow };
}

const warned = () => notices.value.filter((n) => n.text === CONVERSATION_CHANGED).length;

describe("a chat's save", () => {
  beforeEach(() => (notices.value = []));
  afterEach(() => useBridge(null));

  for (const count of [0, 3, FIRST_MESSAGES + 7]) {
    it(`of a conversation of ${count} messages names them all as read, then what it saved`, async () => {
      const initial = Array.from({ length: count }, (_, i) => message(i));
      let refusing = false;
      const { saves } = catalog(initial, () => refusing);
      const chat = new ChatSession(`salva-${count}`);
      await chat.open();
      chat.view.value = { ...chat.view.value, messages: [...chat.view.value.messages, message(count)] };
      await chat.save();
      expect(saves.at(-1)?.loadedCount).toBe(count);
      expect(saves.at(-1)?.loadedRevision).toBe("r0");
      expect((saves.at(-1)?.messages as StoredMessage[]).length).toBe(count + 1);

      // A save that fails for another reason changes nothing the page counts from.
      chat.view.value = { ...chat.view.value, messages: [...chat.view.value.messages, message(count + 1)] };
      refusing = true;
      await chat.save();
      expect(saves.at(-1)?.loadedCount).toBe(count + 1);
      refusing = false;
      await chat.save();
      expect(saves.at(-1)?.loadedCount).toBe(count + 1);
      expect(saves.at(-1)?.loadedRevision).toBe("r1");
      await chat.save();
      expect(saves.at(-1)?.loadedCount).toBe(count + 2);
      expect(saves.at(-1)?.loadedRevision).toBe("r2");
    });
  }
});

describe("a chat's save over another window's", () => {
  beforeEach(() => (notices.value = []));
  afterEach(() => useBridge(null));

  afterEach(() => (selectedSessionId.value = null));

  // The other window changes a message's text: as many messages as before.
  async function refused(name: string, onScreen = false) {
    const bridge = catalog([message(0), message(1)]);
    const chat = new ChatSession(name);
    await chat.open();
    if (onScreen) selectedSessionId.value = name;
    bridge.otherWindow([message(0), message(1, "editada em outra janela")]);
    chat.view.value = { ...chat.view.value, messages: [...chat.view.value.messages, message(2)] };
    await chat.save();
    return { ...bridge, chat };
  }

  it("is refused, said once, and the later saves wait with the messages kept", async () => {
    const { chat, saves, stored } = await refused("recusada");
    expect(chat.conflict.value).toBe(true);
    expect(warned()).toBe(1);
    chat.view.value = { ...chat.view.value, messages: [...chat.view.value.messages, message(3)] };
    await chat.save();
    await chat.save();
    expect(saves.length).toBe(1);
    expect(warned()).toBe(1);
    expect(chat.view.value.messages).toEqual([message(0), message(1), message(2), message(3)]);
    expect(stored.messages).toEqual([message(0), message(1, "editada em outra janela")]);
  });

  it("is said above the conversation alone when the chat is on screen", async () => {
    const { chat } = await refused("na-tela", true);
    expect(chat.conflict.value).toBe(true);
    expect(warned()).toBe(0);
  });

  it("saves this window's conversation over the stored one once the user agrees", async () => {
    const { chat, saves, stored } = await refused("substituida");
    let asked = 0;
    await chat.replaceStored(async () => ++asked > 1);
    expect(asked).toBe(1);
    expect(chat.conflict.value).toBe(true);
    expect(stored.revision).toBe("r1");

    await chat.replaceStored(async () => true);
    expect(chat.conflict.value).toBe(false);
    expect(stored.messages).toEqual([message(0), message(1), message(2)]);
    expect(saves.at(-1)?.loadedRevision).toBe("r1");
    // Later saves name what was saved.
    chat.view.value = { ...chat.view.value, messages: [...chat.view.value.messages, message(3)] };
    await chat.save();
    expect(saves.at(-1)?.loadedRevision).toBe("r2");
    expect(stored.messages.length).toBe(4);
  });

  it("opens the stored version in place of this window's once the user agrees", async () => {
    const { chat, saves, stored } = await refused("reaberta");
    await chat.openStored(async () => false);
    expect(chat.conflict.value).toBe(true);
    expect(chat.view.value.messages.length).toBe(3);

    await chat.openStored(async () => true);
    expect(chat.conflict.value).toBe(false);
    expect(chat.view.value.messages).toEqual(stored.messages);
    chat.view.value = { ...chat.view.value, messages: [...chat.view.value.messages, message(9)] };
    await chat.save();
    expect(saves.at(-1)?.loadedRevision).toBe("r1");
    expect(stored.messages).toEqual([message(0), message(1, "editada em outra janela"), message(9)]);
  });
});
