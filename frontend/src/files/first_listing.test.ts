// The files panel opened from the chat: the project folder's listing is read
// before the panel shows, so that it is drawn once, with its rows.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { catalog, PANEL_CONTENT_WAIT_MS, selectedSessionId, sidePanel, togglePanel } from "../state/app";
import { treeFor } from "./store";

describe("the files panel's first opening", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    sidePanel.value = "none";
  });
  afterEach(async () => {
    await vi.advanceTimersByTimeAsync(PANEL_CONTENT_WAIT_MS);
    vi.useRealTimers();
    useBridge(null);
  });

  it("reads the project folder's listing before the files panel shows, once", async () => {
    const session = { id: "s1", projectId: "p1", title: "s" } as SessionRecord;
    const project = { id: "p1", name: "p", folderPath: "/projeto", folderAvailable: true, sessions: [session], archivedAt: null, spaceId: null } as unknown as ProjectRecord;
    catalog.value = { projects: [project], spaces: [], projectCount: 1, sessionCount: 1 };
    selectedSessionId.value = "s1";
    let end: () => void = () => {};
    const listing = { read: new Promise<void>((resolve) => (end = resolve)), end: () => end() };
    const asked: unknown[] = [];
    useBridge({
      invoke: async (cmd, args) => {
        asked.push([cmd, args]);
        await listing.read;
        return { entries: [], truncated: false };
      },
      listen: async () => () => {},
    });
    togglePanel("files");
    await vi.advanceTimersByTimeAsync(0);
    expect(sidePanel.value).toBe("none");
    listing.end();
    await vi.advanceTimersByTimeAsync(0);
    expect(sidePanel.value).toBe("files");
    expect(treeFor("/projeto").listings.value.get("")).toEqual({ entries: [], truncated: false });
    // Closed and opened again: the listing is there, nothing is asked.
    togglePanel("files");
    togglePanel("files");
    expect(sidePanel.value).toBe("files");
    expect(asked).toEqual([["list_project_files", { root: "/projeto", relativePath: null }]]);
  });
});
