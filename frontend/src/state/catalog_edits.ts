// The changes to the catalog that the sidebar and the shortcuts ask for:
// each runs its native call (an error becomes a notice), then lists again
// what it touched, only the session's project where that is enough. A
// session made or copied here is found before the listing holds it, and
// opened.
import { api } from "../client/api";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { attempt, findSession, notify, putSession, refreshCatalog, refreshProjects, remember, selectedSessionId, setFilter } from "./app";
import { existingChat, openChats, openSession } from "./chat";

const done = (work: () => Promise<unknown>) => attempt(() => work().then(() => true as const));

async function madeAndOpened(project: ProjectRecord, session: SessionRecord, whole = false): Promise<void> {
  remember(project, session);
  await (whole ? refreshCatalog() : refreshProjects([project.id]));
  openSession(session.id);
}

// With `whole` (the shortcut's way) the whole catalog is listed again.
export async function newSession(project: ProjectRecord, whole = false): Promise<void> {
  const session = await attempt(() => api.createSession(project.id));
  if (session) await madeAndOpened(project, session, whole);
}

// A copy of the session with its messages, named after it.
export async function copySession(project: ProjectRecord, session: SessionRecord): Promise<void> {
  const messages = await attempt(() => api.loadMessages(session.id));
  if (!messages) return;
  const clone = await attempt(() => api.cloneSession({ sourceSessionId: session.id, title: `${session.title} (cópia)`, preserveLineage: true, messages }));
  if (clone) await madeAndOpened(project, clone);
}

// Answers whether the change was made.
async function changeSession(project: ProjectRecord, work: () => Promise<unknown>): Promise<boolean> {
  const changed = (await done(work)) === true;
  if (changed) void refreshProjects([project.id]);
  return changed;
}

// The renamed record is shown at once; the project's listing follows.
export const renameSession = (project: ProjectRecord, session: SessionRecord, title: string) =>
  changeSession(project, async () => putSession(await api.renameSession(session.id, title)));

// The session's own space (null: none), or the project's with `inherit`.
export const setSessionSpace = (project: ProjectRecord, session: SessionRecord, spaceId: string | null, inherit: boolean) =>
  changeSession(project, () => api.setSessionSpace(session.id, spaceId, inherit));

export const toggleSessionArchived = (project: ProjectRecord, session: SessionRecord) =>
  changeSession(project, () => api.setSessionArchived(session.id, !session.archivedAt));

// The session's agent is stopped first: left running, it would go on
// writing the session's file and running tools in the project.
export async function deleteSession(project: ProjectRecord, session: SessionRecord): Promise<void> {
  await existingChat(session.id)?.end();
  if ((await done(() => api.deleteSession(session.id))) && selectedSessionId.value === session.id) selectedSessionId.value = null;
  void refreshProjects([project.id]);
}

async function changeCatalog(work: () => Promise<unknown>): Promise<boolean> {
  const changed = (await done(work)) === true;
  if (changed) void refreshCatalog();
  return changed;
}

export const renameProject = (project: ProjectRecord, name: string) => changeCatalog(() => api.renameProject(project.id, name));
export const moveProjectFolder = (project: ProjectRecord, folder: string) => changeCatalog(() => api.moveProjectFolder(project.id, folder));
export const setProjectSpace = (project: ProjectRecord, spaceId: string | null) => changeCatalog(() => api.setProjectSpace(project.id, spaceId));
export const toggleProjectArchived = (project: ProjectRecord) => changeCatalog(() => api.setProjectArchived(project.id, !project.archivedAt));
// Likewise every chat of its sessions: a filtered listing may show only some
// of them, so the chats known to be the project's are ended too.
export async function deleteProject(project: ProjectRecord): Promise<boolean> {
  const ours = (id: string) => project.sessions.some((s) => s.id === id) || findSession(id)?.project.id === project.id;
  await Promise.all(openChats().filter((chat) => ours(chat.sessionId)).map((chat) => chat.end()));
  return changeCatalog(() => api.deleteProject(project.id));
}

// Answers whether the project was made; its first session opens.
export async function createProject(name: string, folder: string, createFolder: boolean): Promise<boolean> {
  const project = await attempt(() => api.createProject(name, folder, createFolder), "new-project");
  if (!project) return false;
  notify("info", `Projeto "${project.name}" criado.`);
  await refreshCatalog();
  if (project.sessions[0]) {
    remember(project, project.sessions[0]);
    openSession(project.sessions[0].id);
  }
  return true;
}

export const createSpace = (name: string) => changeCatalog(() => api.createSpace(name));
export const renameSpace = (id: string, name: string) => changeCatalog(() => api.renameSpace(id, name));

// The sidebar shows every space once the chosen one is gone.
export async function deleteSpace(id: string): Promise<void> {
  if (await done(() => api.deleteSpace(id))) setFilter({ space: "all" });
}
