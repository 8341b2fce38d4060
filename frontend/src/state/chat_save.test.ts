// @vitest-environment jsdom
// A chat's save names how many messages the stored conversation held when
// the page read it or last saved it, so that a save over messages another
// window stored since is refused rather than dropping them.
import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { StoredMessage } from "../client/catalog_types";
import { ChatSession, FIRST_MESSAGES } from "./chat";

const message = (i: number): StoredMessage => ({ role: "user", content: [{ type: "text", text: `pergunta ${i}` }], timestamp: i });

function catalog(stored: StoredMessage[], refuse: () => boolean) {
  const saves: Record<string, unknown>[] = [];
  useBridge({
    invoke: async (cmd, args = {}) => {
      if (cmd === "load_session_messages") {
        const skip = typeof args.allButLast === "number" ? args.allButLast : 0;
        const upTo = stored.slice(0, Math.max(0, stored.length - skip));
        return typeof args.last === "number" ? upTo.slice(Math.max(0, upTo.length - args.last)) : upTo;
      }
      if (cmd === "save_session_messages") {
        saves.push(args.request as Record<string, unknown>);
        if (refuse()) throw new Error("A conversa desta sessão foi salva em outra janela desde que foi aberta aqui.");
      }
      return null;
    },
    listen: async () => () => {},
  });
  return saves;
}

describe("a chat's save", () => {
  afterEach(() => useBridge(null));

  for (const count of [0, 3, FIRST_MESSAGES + 7]) {
    it(`of a conversation of ${count} messages names them all as read, then what it saved`, async () => {
      const stored = Array.from({ length: count }, (_, i) => message(i));
      let refusing = false;
      const saves = catalog(stored, () => refusing);
      const chat = new ChatSession(`salva-${count}`);
      await chat.open();
      chat.view.value = { ...chat.view.value, messages: [...chat.view.value.messages, message(count)] };
      await chat.save();
      expect(saves.at(-1)?.loadedCount).toBe(count);
      expect((saves.at(-1)?.messages as StoredMessage[]).length).toBe(count + 1);

      // A refused save changes nothing the page counts from.
      chat.view.value = { ...chat.view.value, messages: [...chat.view.value.messages, message(count + 1)] };
      refusing = true;
      await chat.save();
      expect(saves.at(-1)?.loadedCount).toBe(count + 1);
      refusing = false;
      await chat.save();
      expect(saves.at(-1)?.loadedCount).toBe(count + 1);
      await chat.save();
      expect(saves.at(-1)?.loadedCount).toBe(count + 2);
    });
  }
});
