// @vitest-environment jsdom
// A goal typed into a chat's goal form and not started is the user's, as the
// chat's unsent prompt is: a listing that no longer holds the session (a
// filter, an archive) keeps the chat while the form holds it.
import { expect, it } from "vitest";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { catalog, findSession } from "../state/app";
import { chatFor, existingChat, provideChatParts } from "../state/chat";
import { ChatGoal, chatGoal } from "./chat_goal";
import { DEFAULT_TEAM } from "../builder/team";
import { EMPTY_FORM } from "./model";

const session = (id: string) => ({ id, title: id, archivedAt: null, lastOpenedAt: 1 }) as unknown as SessionRecord;
const project = (...ids: string[]) => ({ id: "p", name: "p", folderPath: "/p", sessions: ids.map(session) }) as unknown as ProjectRecord;
const list = (...ids: string[]) => void (catalog.value = { projects: [project(...ids)], spaces: [], projectCount: 1, sessionCount: ids.length });

it("keeps a chat whose goal form holds typed text through a listing without its session", () => {
  provideChatParts((chat) => new ChatGoal(chat));
  list("metas", "outra");
  expect(findSession("metas")?.session.id).toBe("metas");
  const chat = chatFor("metas");
  const goal = chatGoal(chat).goal;
  goal.form.value = { ...EMPTY_FORM, objective: "migrar os testes para o novo runner" };
  list("outra");
  expect(findSession("outra")?.session.id).toBe("outra");
  expect(existingChat("metas") === chat).toBe(true);
  goal.form.value = { ...EMPTY_FORM, criteria: "  " };
  list("outra");
  expect(findSession("metas")).toBeNull();
  expect(existingChat("metas") === null).toBe(true);
  catalog.value = null;
});

// A team edited and edited back, field by field, is the default again: no
// goal of the user's to keep.
it("lets a chat go whose goal form's team was edited back to the default", () => {
  provideChatParts((chat) => new ChatGoal(chat));
  list("equipe", "outra");
  expect(findSession("equipe")?.session.id).toBe("equipe");
  const goal = chatGoal(chatFor("equipe")).goal;
  const team = (enabled: boolean, role: string) => ({ ...DEFAULT_TEAM, enabled, members: DEFAULT_TEAM.members.map((m, i) => ({ ...m, role: i ? m.role : role })) });
  goal.form.value = { ...EMPTY_FORM, team: team(true, "review") };
  list("outra");
  expect(findSession("equipe")?.session.id).toBe("equipe");
  expect(existingChat("equipe")).not.toBeNull();
  goal.form.value = { ...EMPTY_FORM, team: team(false, DEFAULT_TEAM.members[0].role) };
  list("outra");
  expect(findSession("equipe")).toBeNull();
  expect(existingChat("equipe")).toBeNull();
  catalog.value = null;
});
