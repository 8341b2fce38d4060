// @vitest-environment jsdom
// The browser's address bar is the user's while they edit it: an answer
// that arrives meanwhile (a capture, a click, the navigation itself) leaves
// the typed text alone; the page's address comes back once they are done
// (the field left unchanged, or the address sent).
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { catalog, selectedSessionId } from "../state/app";
import { browserProject } from "../browser/store";
import { BrowserPanel } from "./Browser";

const root = document.createElement("div");
document.body.append(root);
const byTest = (id: string) => root.querySelector<HTMLElement>(`[data-testid=${id}]`)!;
const field = () => byTest("browser-address") as HTMLInputElement;
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
let actions: { action: string; url?: string; answer: (url: string) => void }[] = [];

beforeEach(() => {
  actions = [];
  useBridge({
    invoke: (cmd, args) => {
      if (cmd === "get_diagram_status") return Promise.resolve({ nodeAvailable: true, nodeVersion: "v22.3.1" });
      if (cmd !== "managed_browser_action") return Promise.reject(new Error("unexpected " + cmd));
      const request = args as { action: string; args?: { url?: string } };
      return new Promise((resolve) =>
        actions.push({
          action: request.action,
          url: request.args?.url,
          answer: (url) => resolve({ running: true, url, title: "t", screenshot: "AAA", mcpCommand: "node", mcpArgs: [] }),
        }),
      );
    },
    listen: async () => () => {},
  });
  const session = { id: "s1", projectId: "p1", title: "s" } as SessionRecord;
  const project = { id: "p1", name: "p", folderPath: "/projeto", folderAvailable: true, sessions: [session], archivedAt: null, spaceId: null } as unknown as ProjectRecord;
  catalog.value = { projects: [project], spaces: [], projectCount: 1, sessionCount: 1 };
  selectedSessionId.value = "s1";
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
  catalog.value = null;
  browserProject.value = null;
});

function type(text: string): void {
  act(() => {
    field().focus();
    field().value = text;
    field().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function answer(url: string): Promise<void> {
  actions.at(-1)!.answer(url);
  await settle();
}

async function shown(): Promise<void> {
  act(() => render(<BrowserPanel />, root));
  await settle();
  act(() => byTest("browser-snapshot").click());
  await answer("https://antes.example/");
  expect(field().value).toBe("https://antes.example/");
}

it("keeps the typed address when a capture answers meanwhile", async () => {
  await shown();
  type("localhost:5173/nov");
  act(() => byTest("browser-snapshot").click());
  await answer("https://antes.example/");
  expect(field().value).toBe("localhost:5173/nov");
  act(() => field().blur());
  await settle();
  expect(field().value).toBe("localhost:5173/nov");
});

it("keeps the field focused and unchanged until it is left", async () => {
  await shown();
  act(() => {
    field().focus();
    field().select();
  });
  act(() => byTest("browser-reload").click());
  await answer("https://depois.example/");
  expect(field().value).toBe("https://antes.example/");
  act(() => field().blur());
  await settle();
  expect(field().value).toBe("https://depois.example/");
});

it("takes the page's address after a submit, unless typed over meanwhile", async () => {
  await shown();
  type("example.com");
  act(() => byTest("browser-go").click());
  await settle();
  expect(actions.at(-1)).toMatchObject({ action: "navigate", url: "https://example.com" });
  await answer("https://example.com/home");
  expect(field().value).toBe("https://example.com/home");
  type("outro.example");
  act(() => byTest("browser-go").click());
  await settle();
  type("terceiro.example");
  await answer("https://outro.example/");
  expect(field().value).toBe("terceiro.example");
});

it("takes the page's address again once the panel that had the focus is gone", async () => {
  await shown();
  act(() => field().focus());
  act(() => render(null, root));
  act(() => render(<BrowserPanel />, root));
  act(() => byTest("browser-snapshot").click());
  await answer("https://depois.example/");
  expect(field().value).toBe("https://depois.example/");
});
