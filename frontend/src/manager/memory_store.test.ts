import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { closeFile, goFiles, goProjects, newMemoryFiles, openFile, newMemoryStore, newMemoryTimeline, restartTimeline } from "./memory_store";

afterEach(() => useBridge(null));

const tick = () => new Promise((r) => setTimeout(r, 0));

// A bridge whose timeline reads wait until the test answers them, in any order.
function bridge(): Map<string | null, (threadId: string) => void> {
  const pending = new Map<string | null, (threadId: string) => void>();
  useBridge({
    invoke(cmd, args) {
      if (cmd !== "list_memory_timeline") return Promise.resolve(null);
      const projectId = (args?.projectId ?? null) as string | null;
      return new Promise((resolve) => {
        pending.set(projectId, (threadId) =>
          resolve({
            records: [{ projectId: projectId ?? "x", threadId, sourceKind: "cli", sourceUpdatedAt: 1, generatedAt: 1, rolloutSlug: null, preview: threadId, hasMoreContent: false }],
            nextCursor: null,
            hasMore: false,
          }),
        );
      });
    },
    listen: () => Promise.resolve(() => {}),
  });
  return pending;
}

describe("the memory timeline", () => {
  it("shows the project chosen last although the earlier read answers later", async () => {
    const pending = bridge();
    const t = newMemoryTimeline();
    restartTimeline(t, null);
    await tick();
    restartTimeline(t, "p1");
    await tick();
    pending.get("p1")!("do-projeto");
    await tick();
    pending.get(null)!("de-todos");
    await tick();
    expect(t.shownFor.value).toBe("p1");
    expect(t.timeline.value.records.map((r) => r.threadId)).toEqual(["do-projeto"]);
    expect(t.loading.value).toBe(false);
  });
});

// A bridge whose project and file pages wait until the test answers them,
// by the search or the project they were asked for.
function pagesBridge(): Map<string, () => void> {
  const pending = new Map<string, () => void>();
  useBridge({
    invoke(cmd, args) {
      const asked =
        cmd === "list_memory_projects" ? `busca:${args?.query}` : cmd === "list_memory_files" ? `arquivos:${args?.projectId}` : cmd === "read_memory_file" ? `arquivo:${args?.relativePath}` : null;
      if (asked === null) return Promise.resolve(null);
      return new Promise((resolve) => pending.set(asked, () => resolve({ askedFor: asked })));
    },
    listen: () => Promise.resolve(() => {}),
  });
  return pending;
}

describe("the memory explorer's pages", () => {
  it("shows the projects of the search typed last although an earlier one answers later", async () => {
    const pending = pagesBridge();
    const store = newMemoryStore();
    store.query.value = "lo";
    void goProjects(store, 0);
    store.query.value = "loja";
    void goProjects(store, 0);
    await tick();
    pending.get("busca:loja")!();
    await tick();
    pending.get("busca:lo")!();
    await tick();
    expect(store.page.value).toEqual({ askedFor: "busca:loja" });
    expect(store.busy.value).toBe(false);
  });

  it("shows the files of the project chosen last although an earlier one answers later", async () => {
    const pending = pagesBridge();
    const files = newMemoryFiles();
    void goFiles(files, "p1", 0);
    void goFiles(files, "p2", 0);
    await tick();
    pending.get("arquivos:p2")!();
    await tick();
    pending.get("arquivos:p1")!();
    await tick();
    expect(files.page.value).toEqual({ askedFor: "arquivos:p2" });
  });

  it("opens no file read for the project chosen before", async () => {
    const pending = pagesBridge();
    const files = newMemoryFiles();
    void openFile(files, "p1", "MEMORY.md");
    await tick();
    closeFile(files);
    pending.get("arquivo:MEMORY.md")!();
    await tick();
    expect(files.open.value).toBeNull();
  });
});
