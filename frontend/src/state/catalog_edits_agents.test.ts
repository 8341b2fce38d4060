// @vitest-environment jsdom
// Deleting a session, or a project with sessions, stops the agent of each
// such session's chat before the catalog lets go of it: left running, it
// would go on writing the session's file and running tools in the project.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { remember, selectedSessionId } from "./app";
import { deleteProject, deleteSession } from "./catalog_edits";
import { chatFor } from "./chat";

let generation = 40;
let calls: string[] = [];

const record = (id: string, projectId: string) => ({ id, projectId, title: id, vundSessionFile: null }) as unknown as SessionRecord;

// The project as listed, with `listed` of its sessions.
function project(id: string, listed: string[]): ProjectRecord {
  return { id, name: id, folderPath: `/tmp/${id}`, sessions: listed.map((s) => record(s, id)) } as unknown as ProjectRecord;
}

// Each session's chat with its agent started.
async function running(made: ProjectRecord, sessionIds: string[]) {
  for (const session of sessionIds.map((s) => record(s, made.id))) {
    remember(made, session);
    selectedSessionId.value = session.id;
    await chatFor(session.id).startAgent();
  }
}

afterEach(() => {
  useBridge(null);
  selectedSessionId.value = null;
  calls = [];
});

// What is deleted, the sessions listed, the sessions with a chat.
const cases: [string, string[], string[], (made: ProjectRecord) => Promise<unknown>][] = [
  ["a session", ["s-apagada"], ["s-apagada"], (made) => deleteSession(made, made.sessions[0])],
  // A filtered listing shows one of the project's two sessions.
  ["a project", ["s-um"], ["s-um", "s-dois"], (made) => deleteProject(made)],
];

for (const [what, listed, sessionIds, remove] of cases) {
  it(`deleting ${what} stops its chats' agents first`, async () => {
    const made = project(`p-${sessionIds[0]}`, listed);
    useBridge({
      invoke: async (cmd, args = {}) => {
        if (cmd === "start_vund_session") return ++generation;
        if (cmd === "stop_vund_session") calls.push(`stop ${(args as { runtimeGeneration: number }).runtimeGeneration}`);
        if (cmd.startsWith("delete_")) calls.push(cmd);
        if (cmd.startsWith("list_")) return { projects: [], spaces: [], projectCount: 0, sessionCount: 0 };
        return null;
      },
      listen: async () => () => {},
    });
    await running(made, sessionIds);
    const generations = sessionIds.map((id) => chatFor(id).generation);
    await remove(made);
    expect(calls).toEqual([...generations.map((g) => `stop ${g}`), what === "a project" ? "delete_project_record" : "delete_session_record"]);
    for (const id of sessionIds) expect(chatFor(id).generation).toBeNull();
  });
}
