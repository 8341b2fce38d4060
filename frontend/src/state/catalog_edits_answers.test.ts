// The sidebar's name dialogs stay open, with the name typed, while the
// change they apply answers that it was not made: each such change answers
// whether it was, its failure shown as a notice.
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { notices } from "./app";
import { createSpace, moveProjectFolder, renameProject, renameSession, renameSpace } from "./catalog_edits";

const project = { id: "p-nomes", name: "loja", folderPath: "/loja", sessions: [] } as unknown as ProjectRecord;
const session = { id: "s-nomes", projectId: project.id, title: "s" } as unknown as SessionRecord;
let refusing = false;

beforeEach(() => {
  notices.value = [];
  useBridge({
    invoke: async (cmd) => {
      if (cmd.startsWith("list_")) return { projects: [], spaces: [], projectCount: 0, sessionCount: 0 };
      if (refusing) throw new Error("Nome já usado.");
      return cmd === "rename_session" ? { ...session, title: "novo" } : null;
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  useBridge(null);
  refusing = false;
});

const changes: [string, () => Promise<boolean>][] = [
  ["renameSession", () => renameSession(project, session, "novo")],
  ["renameProject", () => renameProject(project, "novo")],
  ["moveProjectFolder", () => moveProjectFolder(project, "/nova")],
  ["createSpace", () => createSpace("novo")],
  ["renameSpace", () => renameSpace("e1", "novo")],
];

for (const [name, change] of changes) {
  it(`${name} answers whether it was made`, async () => {
    expect(await change()).toBe(true);
    refusing = true;
    expect(await change()).toBe(false);
    expect(notices.value.map((n) => n.text)).toContain("Nome já usado.");
  });
}
