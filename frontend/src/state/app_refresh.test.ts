import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "../client/api";
import type { CatalogSnapshot, ListCatalogRequest, ProjectRecord, VersionedCatalog } from "../client/catalog_types";
import { catalog, filter, refreshCatalog, refreshCatalogIfChanged, refreshProjects } from "./app";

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
