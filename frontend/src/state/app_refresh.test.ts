import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "../client/api";
import type { CatalogSnapshot, ListCatalogRequest, ProjectRecord, SessionRecord, VersionedCatalog } from "../client/catalog_types";
import { catalog, filter, findSession, holdSessions, listFirst, putSession, refreshCatalog, refreshCatalogIfChanged, refreshProjects, remember, selectedSessionId } from "./app";

function project(id: string, name: string): ProjectRecord {
  return {
    id,
    name,
    folderPath: `/p/${id}`,
    folderAvailable: true,
    createdAt: 1,
    updatedAt: 1,
    lastOpenedAt: 1,
    archivedAt: null,
    spaceId: null,
    sessions: [],
  };
}

function snapshot(...names: string[]): CatalogSnapshot {
  return { projects: names.map((n) => project(n, n)), spaces: [], projectCount: names.length, sessionCount: 0 };
}

// A native side whose catalog is `names` at `version`: it answers as
// list_catalog does, with and without sinceVersion.
function fakeCatalog() {
  const state = { names: ["a"], version: "v1" };
  const since: string[] = [];
  const whole = vi.spyOn(api, "listCatalogSince").mockImplementation(async (_request, sinceVersion) => {
    since.push(sinceVersion);
    const answer: VersionedCatalog =
      sinceVersion === state.version ? { unchanged: true, version: state.version } : { ...snapshot(...state.names), version: state.version };
    return answer;
  });
  const part = vi.spyOn(api, "listCatalog").mockImplementation(async (request: ListCatalogRequest) => {
    const ids = request.projectIds ?? state.names;
    return snapshot(...state.names.filter((n) => ids.includes(n)));
  });
  return { state, since, whole, part };
}

describe("the catalog listed again when the window comes back", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    filter.value = { ...filter.value, dateRange: "all" };
  });

  it("lists nothing while the version stands, everything once it moved", async () => {
    const native = fakeCatalog();
    await refreshCatalog();
    const first = catalog.value;
    expect(first?.projects.map((p) => p.name)).toEqual(["a"]);
    expect(first && "version" in first).toBe(false);

    await refreshCatalogIfChanged();
    expect(catalog.value).toBe(first);

    native.state.names = ["a", "b"];
    native.state.version = "v2";
    await refreshCatalogIfChanged();
    expect(catalog.value?.projects.map((p) => p.name)).toEqual(["a", "b"]);
    expect(native.since).toEqual(["", "v1", "v1"]);
  });

  it("lists everything after a listing of some projects, and always under a date range", async () => {
    const native = fakeCatalog();
    await refreshCatalog();
    await refreshProjects(["a"]);
    expect(native.part).toHaveBeenCalledTimes(1);
    // The listing of one project says nothing of the others.
    await refreshCatalogIfChanged();
    expect(native.since).toEqual(["", ""]);
    await refreshCatalogIfChanged();
    expect(native.since).toEqual(["", "", "v1"]);

    filter.value = { ...filter.value, dateRange: "today" };
    await refreshCatalogIfChanged();
    expect(native.since).toEqual(["", "", "v1", ""]);
  });

  it("lists the projects a save touched even when the version stands", async () => {
    const native = fakeCatalog();
    await refreshCatalog();
    const both = Promise.all([refreshCatalogIfChanged(), refreshProjects(["a"])]);
    await both;
    expect(native.since).toEqual(["", "v1"]);
    expect(native.part).toHaveBeenCalledTimes(1);
  });

  it("lists again on every look when the native side cannot tell", async () => {
    const native = fakeCatalog();
    native.whole.mockImplementation(async (_request, sinceVersion) => {
      native.since.push(sinceVersion);
      return { ...snapshot("a"), version: null };
    });
    await refreshCatalog();
    const first = catalog.value;
    await refreshCatalogIfChanged();
    expect(catalog.value).not.toBe(first);
    expect(native.since).toEqual(["", ""]);
  });
});

function session(id: string, lastOpenedAt = 1): SessionRecord {
  return {
    id,
    projectId: "",
    title: id,
    vundSessionId: null,
    vundSessionFile: null,
    vundOrigin: "studio",
    forkedFromId: null,
    createdAt: 1,
    updatedAt: 1,
    lastOpenedAt,
    messageCount: 0,
    archivedAt: null,
    spaceId: null,
    spaceOverride: false,
  };
}

describe("the window's first listing", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    filter.value = { ...filter.value, query: "" };
  });

  // Projects a, b, c with two sessions each; c was opened last, and b has a
  // session made today.
  function fakeCatalog() {
    const projects = ["a", "b", "c"].map((id) => ({
      ...project(id, id),
      lastOpenedAt: id === "c" ? 9 : 1,
      sessions: [session(`${id}1`, id === "c" ? 9 : 1), session(`${id}2`)],
    }));
    const whole = vi.spyOn(api, "listCatalogSince").mockImplementation(async () => ({
      projects,
      spaces: [],
      projectCount: 3,
      sessionCount: 6,
      version: "v1",
    }));
    const asked: ListCatalogRequest[] = [];
    const part = vi.spyOn(api, "listCatalog").mockImplementation(async (request: ListCatalogRequest) => {
      asked.push(request);
      const listed = projects
        .filter((p) => !request.projectIds || request.projectIds.includes(p.id))
        .map((p) => (request.dateRange === "today" ? { ...p, sessions: p.id === "b" ? [p.sessions[1]] : [] } : p));
      return { projects: listed, spaces: [], projectCount: listed.length, sessionCount: listed.reduce((n, p) => n + p.sessions.length, 0) };
    });
    return { whole, part, asked };
  }

  it("shows every project with the sessions of those in view and of the last opened, and everything when asked", async () => {
    const native = fakeCatalog();
    expect(await listFirst(1)).toBe(true);
    expect(native.whole).not.toHaveBeenCalled();
    expect(native.asked.map((r) => [r.dateRange, r.projectIds ?? null])).toEqual([
      ["today", null],
      ["all", ["a", "c"]],
    ]);
    expect(catalog.value?.projects.map((p) => `${p.id}:${p.sessions.map((s) => s.id).join(",")}`)).toEqual(["a:a1,a2", "b:", "c:c1,c2"]);
    expect(catalog.value?.sessionCount).toBe(4);
    expect(findSession("c1")?.project.id).toBe("c");

    await refreshCatalog();
    expect(native.whole).toHaveBeenCalledTimes(1);
    expect(catalog.value?.projects.map((p) => p.sessions.length)).toEqual([2, 2, 2]);
    expect(findSession("b2")?.project.id).toBe("b");
  });

  it("lists everything at once under a filter that narrows the projects", async () => {
    const native = fakeCatalog();
    filter.value = { ...filter.value, query: "a" };
    expect(await listFirst(1)).toBe(false);
    expect(native.part).not.toHaveBeenCalled();
    expect(native.whole).toHaveBeenCalledTimes(1);
    expect(catalog.value?.sessionCount).toBe(6);
  });
});

describe("looking sessions up", () => {
  afterEach(() => vi.restoreAllMocks());

  it("follows the listing project by project", async () => {
    const a = { ...project("a", "a"), sessions: [session("s1"), session("s2")] };
    const b = { ...project("b", "b"), sessions: [session("s3")] };
    catalog.value = { projects: [a, b], spaces: [], projectCount: 2, sessionCount: 3 };
    expect(findSession("s2")?.project).toBe(a);
    // a listed again without s2, and with s3 moved to it from b.
    const a2 = { ...a, sessions: [session("s1"), session("s3")] };
    const b2 = { ...b, sessions: [] };
    catalog.value = { projects: [a2, b2], spaces: [], projectCount: 2, sessionCount: 2 };
    expect(findSession("s1")?.project).toBe(a2);
    expect(findSession("s3")?.project).toBe(a2);
    // Not listed any more (deleted, archived, filtered out) and nothing open
    // needs it: gone.
    expect(findSession("s2")).toBeNull();
    // A listing that changed another project leaves the entry as it was.
    const found = findSession("s1");
    catalog.value = { projects: [a2, { ...b2 }], spaces: [], projectCount: 2, sessionCount: 2 };
    expect(findSession("s1")).toBe(found);
    // A session made before any listing holds it.
    expect(findSession("s9")).toBeNull();
    remember(a2, session("s9"));
    expect(findSession("s9")?.project).toBe(a2);
    catalog.value = null;
  });

  it("keeps an unlisted session while it is on screen or held, and lets it go after", () => {
    const a = { ...project("a", "a"), sessions: [session("s1"), session("s2"), session("s3")] };
    catalog.value = { projects: [a], spaces: [], projectCount: 1, sessionCount: 3 };
    expect(findSession("s1")?.project).toBe(a);
    const held = new Set(["s3"]);
    const asked: string[] = [];
    holdSessions((id) => {
      asked.push(id);
      return held.has(id);
    });
    selectedSessionId.value = "s2";
    expect(findSession("s2")?.session.id).toBe("s2");
    catalog.value = { projects: [{ ...a, sessions: [session("s1")] }], spaces: [], projectCount: 1, sessionCount: 1 };
    expect([findSession("s2")?.session.id, findSession("s3")?.session.id]).toEqual(["s2", "s3"]);
    // The next listing after the user moved on and the holder let go.
    selectedSessionId.value = null;
    held.clear();
    catalog.value = { projects: [{ ...a, sessions: [session("s1")] }], spaces: [], projectCount: 1, sessionCount: 1 };
    expect([findSession("s2"), findSession("s3")]).toEqual([null, null]);
    expect(asked).toEqual(["s3", "s2", "s3"]);
    catalog.value = null;
  });

  it("puts a session's answered record in place, the other projects kept as they were", () => {
    const a = { ...project("a", "a"), sessions: [session("s1"), session("s2")] };
    const b = { ...project("b", "b"), sessions: [session("s3")] };
    catalog.value = { projects: [a, b], spaces: [], projectCount: 2, sessionCount: 3 };
    const renamed = { ...session("s2"), projectId: "a", title: "Nova" };
    putSession(renamed);
    const [a2, b2] = catalog.value?.projects ?? [];
    expect(a2.sessions.map((s) => s.title)).toEqual([a.sessions[0].title, "Nova"]);
    expect(a2.sessions[0]).toBe(a.sessions[0]);
    expect(b2).toBe(b);
    expect(findSession("s2")?.session).toBe(renamed);
    // A session no listing holds changes nothing.
    const before = catalog.value;
    putSession({ ...session("s9"), projectId: "a", title: "Outra" });
    expect(catalog.value).toBe(before);
    catalog.value = null;
  });
});
