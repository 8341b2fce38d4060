// @vitest-environment jsdom
// A tree row's menu opens on its button with its first action focused, and
// Esc gives the focus back to the button; a row drawn again once scrolled out
// of view and back shows its menu closed, as any other row.
import { options, render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { catalog, selectedSessionId } from "../state/app";
import { FilesPanel } from "./Files";

const ROW = 24;
const root = document.createElement("div");
document.body.append(root);
// Effects wait for a paint; the test says when it has happened.
const painted: (() => void)[] = [];
const paint = () => act(() => painted.splice(0).forEach((run) => run()));
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const saved = options.requestAnimationFrame;
const entries = Array.from({ length: 200 }, (_, i) => ({ name: `pasta-${i}`, relative_path: `pasta-${i}`, kind: "directory", size: null, extension: null }));
const menuButton = () => root.querySelector<HTMLElement>('[data-path="pasta-1"] [aria-haspopup=menu]');
const menus = () => root.querySelectorAll("[role=menu]").length;

beforeEach(() => {
  options.requestAnimationFrame = (run) => void painted.push(run);
  // jsdom lays nothing out: the tree's list is 10 rows tall.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 10 * ROW });
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  const session = { id: "s-menu", projectId: "p-menu", title: "s" } as SessionRecord;
  const project = { id: "p-menu", name: "p", folderPath: "/projeto-menu", folderAvailable: true, sessions: [session], archivedAt: null, spaceId: null } as unknown as ProjectRecord;
  catalog.value = { projects: [project], spaces: [], projectCount: 1, sessionCount: 1 };
  selectedSessionId.value = "s-menu";
  useBridge({
    invoke: async (cmd) => {
      if (cmd === "list_project_files") return { path: "", entries, truncated: false };
      throw new Error("unexpected " + cmd);
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  options.requestAnimationFrame = saved;
  delete (HTMLElement.prototype as unknown as Record<string, unknown>).clientHeight;
  useBridge(null);
});

async function scrollTo(top: number): Promise<void> {
  const list = root.querySelector<HTMLElement>("[data-testid=file-tree]")!;
  Object.defineProperty(list, "scrollTop", { configurable: true, value: top });
  act(() => void list.dispatchEvent(new Event("scroll")));
  await paint();
}

it("opens a row's menu on its button, gives the focus back on Esc, and draws it closed once scrolled back", async () => {
  act(() => render(<FilesPanel />, root));
  await settle();
  await paint();
  act(() => menuButton()!.click());
  await paint();
  expect(menus()).toBe(1);
  expect(document.activeElement?.textContent).toBe("Renomear");
  act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
  expect(menus()).toBe(0);
  expect(document.activeElement).toBe(menuButton());
  act(() => menuButton()!.click());
  await paint();
  expect(menus()).toBe(1);
  await scrollTo(100 * ROW);
  expect(menuButton()).toBeNull();
  await scrollTo(0);
  expect(menus()).toBe(0);
  expect(menuButton()?.getAttribute("aria-expanded")).toBe("false");
});
