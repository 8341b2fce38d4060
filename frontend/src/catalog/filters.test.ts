import { describe, expect, it } from "vitest";
import { catalogRequest, defaultFilter, filterBySpace, neighbourSession, sessionOrder } from "./filters";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";

function session(id: string, spaceId: string | null = null, spaceOverride = false): SessionRecord {
  return {
    id, projectId: "p", title: id, vundSessionId: null, vundSessionFile: null, vundOrigin: "studio", forkedFromId: null,
    createdAt: 0, updatedAt: 0, lastOpenedAt: 0, messageCount: 0, archivedAt: null, spaceId, spaceOverride,
  };
}

function project(id: string, spaceId: string | null, sessions: SessionRecord[]): ProjectRecord {
  return { id, name: id, folderPath: "/" + id, folderAvailable: true, createdAt: 0, updatedAt: 0, lastOpenedAt: 0, archivedAt: null, spaceId, sessions };
}

describe("catalogRequest", () => {
  it("sends no query for blank text and passes the rest through", () => {
    expect(catalogRequest({ ...defaultFilter, query: "   " })).toEqual({
      query: null, scope: "all", sort: "project_name_asc", includeArchived: false, dateRange: "all", dateField: "session_updated",
    });
    expect(catalogRequest({ ...defaultFilter, query: " Tarvo ", scope: "sessions", includeArchived: true, dateRange: "7d" })).toMatchObject({
      query: " Tarvo ", scope: "sessions", includeArchived: true, dateRange: "7d",
    });
  });
});

describe("filterBySpace", () => {
  const catalog = [
    project("A", "s1", [session("a1"), session("a2", null, true), session("a3", "s2", true)]),
    project("B", null, [session("b1"), session("b2", "s1", true)]),
    project("C", "s1", []),
    project("D", null, []),
  ];
  const ids = (projects: ProjectRecord[]) => projects.map((p) => `${p.id}:${p.sessions.map((s) => s.id).join(",")}`);
  const table: { filter: Parameters<typeof filterBySpace>[1]; expected: string[] }[] = [
    { filter: "all", expected: ["A:a1,a2,a3", "B:b1,b2", "C:", "D:"] },
    { filter: { id: "s1" }, expected: ["A:a1", "B:b2", "C:"] },
    { filter: { id: "s2" }, expected: ["A:a3"] },
    { filter: "none", expected: ["A:a2", "B:b1", "D:"] },
    { filter: { id: "unknown" }, expected: [] },
  ];
  for (const row of table) {
    it(`space ${JSON.stringify(row.filter)}`, () => expect(ids(filterBySpace(catalog, row.filter))).toEqual(row.expected));
  }
});

describe("session switching", () => {
  const order = sessionOrder([project("A", null, [session("a1"), session("a2")]), project("B", null, [session("b1")])]);
  it.each([
    [null, 1, "a1"],
    [null, -1, "b1"],
    ["a1", 1, "a2"],
    ["b1", 1, "a1"],
    ["a1", -1, "b1"],
    ["gone", 1, "a1"],
  ])("from %s by %i is %s", (current, step, expected) => {
    expect(neighbourSession(order, current as string | null, step as number)).toBe(expected);
  });
  it("nothing to switch to in an empty catalog", () => expect(neighbourSession([], null, 1)).toBeNull());
});
