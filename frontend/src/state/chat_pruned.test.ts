// @vitest-environment jsdom
// The window's chats go with their sessions: a listing that no longer holds
// a session drops its idle chat, and keeps one that is in use.
import { describe, expect, it } from "vitest";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { catalog, findSession } from "./app";
import { chatFor, existingChat } from "./chat";

const session = (id: string) => ({ id, title: id, archivedAt: null, lastOpenedAt: 1 }) as unknown as SessionRecord;
const project = (...ids: string[]) => ({ id: "p", name: "p", folderPath: "/p", sessions: ids.map(session) }) as unknown as ProjectRecord;
const list = (...ids: string[]) => void (catalog.value = { projects: [project(...ids)], spaces: [], projectCount: 1, sessionCount: ids.length });

describe("the window's chats", () => {
  it("go with a session the listing drops, unless in use", () => {
    list("idle", "typed", "kept");
    expect(findSession("idle")?.session.id).toBe("idle");
    const [idle, typed, kept] = ["idle", "typed", "kept"].map((id) => chatFor(id));
    typed.draft.value = "meio escrito";
    list("kept");
    // The look-ups are brought in step when next read.
    expect(findSession("kept")?.session.id).toBe("kept");
    expect([existingChat("idle") === null, existingChat("typed") === typed, existingChat("kept") === kept]).toEqual([true, true, true]);
    // Opened again, a dropped session gets a fresh chat.
    expect(chatFor("idle") === idle).toBe(false);
    typed.draft.value = "";
    list("kept");
    expect(findSession("typed")).toBeNull();
    expect(existingChat("typed") === null).toBe(true);
    catalog.value = null;
  });
});
