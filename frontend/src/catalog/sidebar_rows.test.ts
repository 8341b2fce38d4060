import { describe, expect, it } from "vitest";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { mergeProjects, ROW_HEIGHTS, rowHeight, sidebarRows } from "./sidebar_rows";

const session = (id: string, title = id): SessionRecord => ({
  id,
  projectId: "",
  title,
  vundSessionId: null,
  vundSessionFile: null,
  vundOrigin: "studio",
  forkedFromId: null,
  createdAt: 0,
  updatedAt: 0,
  lastOpenedAt: 0,
  messageCount: 0,
  archivedAt: null,
  spaceId: null,
  spaceOverride: false,
});

const project = (id: string, sessions: SessionRecord[], extra: Partial<ProjectRecord> = {}): ProjectRecord =>
  ({ id, name: id, folderPath: `/${id}`, folderAvailable: true, createdAt: 0, updatedAt: 0, lastOpenedAt: 0, archivedAt: null, spaceId: null, sessions, ...extra }) as ProjectRecord;

const snapshot = (projects: ProjectRecord[]) => ({ projects, spaces: [], projectCount: projects.length, sessionCount: projects.reduce((n, p) => n + p.sessions.length, 0) });

describe("the sidebar's rows", () => {
  it("lists each project's head, then its sessions, with keys unique across projects", () => {
    const rows = sidebarRows([project("a", [session("1"), session("2")]), project("b", []), project("c", [session("1")])]);
    expect(rows.map((r) => r.key)).toEqual(["a", "a/1", "a/2", "b", "c", "c/1"]);
    expect(rows.map((r) => r.kind)).toEqual(["project", "session", "session", "project", "project", "session"]);
  });

  it("makes a project's rows once, however often the listing around it changes", () => {
    const a = project("a", [session("1")]);
    const first = sidebarRows([a, project("b", [])]);
    const again = sidebarRows([project("c", []), a]);
    expect(again[1]).toBe(first[0]);
    expect(again[2]).toBe(first[1]);
    expect(sidebarRows([{ ...a, sessions: [] }]).map((r) => r.key)).toEqual(["a"]);
  });

  it("gives a line more to a project with a note and a session with a snippet", () => {
    const spaces = new Set(["s"]);
    const cases: [ReturnType<typeof sidebarRows>[number], ReadonlyMap<string, string>, number][] = [
      [{ kind: "project", key: "a", project: project("a", []) }, new Map(), ROW_HEIGHTS.project],
      [{ kind: "project", key: "a", project: project("a", [], { archivedAt: 5 }) }, new Map(), ROW_HEIGHTS.projectNote],
      [{ kind: "project", key: "a", project: project("a", [], { spaceId: "s" }) }, new Map(), ROW_HEIGHTS.projectNote],
      // A space that no longer exists shows nothing.
      [{ kind: "project", key: "a", project: project("a", [], { spaceId: "gone" }) }, new Map(), ROW_HEIGHTS.project],
      [{ kind: "session", key: "a/1", project: project("a", []), session: session("1") }, new Map(), ROW_HEIGHTS.session],
      [{ kind: "session", key: "a/1", project: project("a", []), session: session("1") }, new Map([["1", "…x…"]]), ROW_HEIGHTS.sessionSnippet],
    ];
    for (const [row, snippets, height] of cases) expect(rowHeight(row, spaces, snippets)).toBe(height);
  });
});

describe("merging a listing of some projects", () => {
  const whole = snapshot([project("a", [session("1")]), project("b", [session("2"), session("3")]), project("c", [])]);

  it("replaces the projects asked in place and recounts", () => {
    const merged = mergeProjects(whole, { projects: [project("b", [session("3", "novo"), session("2")])] }, ["b"]);
    expect(merged!.projects.map((p) => p.id)).toEqual(["a", "b", "c"]);
    expect(merged!.projects[1].sessions.map((s) => s.title)).toEqual(["novo", "2"]);
    expect(merged!.projects[0]).toBe(whole.projects[0]);
    expect([merged!.projectCount, merged!.sessionCount]).toEqual([3, 3]);
  });

  it("removes a project asked for that no longer matches", () => {
    const merged = mergeProjects(whole, { projects: [] }, ["a"]);
    expect(merged!.projects.map((p) => p.id)).toEqual(["b", "c"]);
    expect([merged!.projectCount, merged!.sessionCount]).toEqual([2, 2]);
  });

  it("asks for a whole listing when a project the sidebar did not show appears", () => {
    expect(mergeProjects(whole, { projects: [project("d", [])] }, ["d"])).toBeNull();
  });
});
