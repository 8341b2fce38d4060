// @vitest-environment jsdom
// Unsaved changes to the permission policy outlive the editor leaving the
// screen (another section of the settings, the settings closed) and are
// dropped by another project's choice only once the user agreed.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import type { CatalogSnapshot } from "../client/catalog_types";
import { useBridge } from "../client/bridge";
import type { PermissionPolicy } from "../client/policy_types";
import { catalog } from "../state/app";
import { DialogHost } from "../widgets/dialogs";
import { PolicyEditor } from "./Policy";

const allAsk: PermissionPolicy = {
  defaults: { read: "ask", edit: "ask", shell: "ask", network: "ask", mcp: "ask", delegate: "ask", other: "ask" },
  preset: "personalizado",
  roles: {},
  rules: [],
  version: 1,
};

const root = document.createElement("div");
const dialogs = document.createElement("div");
document.body.append(root, dialogs);
const byTest = (id: string) => document.querySelector<HTMLElement>(`[data-testid=${id}]`);
const rules = () => root.querySelectorAll("[data-testid=policy-rule]").length;
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
let reads: string[] = [];

beforeEach(() => {
  reads = [];
  useBridge({
    invoke: async (cmd, args) => {
      if (cmd !== "get_permission_policy") throw new Error("unexpected " + cmd);
      reads.push((args as { request: { projectPath: string } }).request.projectPath);
      return allAsk;
    },
    listen: async () => () => {},
  });
  const project = (id: string) => ({ id, name: id, folderPath: `/${id}`, sessions: [] });
  catalog.value = { projects: [project("a"), project("b")] } as unknown as CatalogSnapshot;
  act(() => render(<DialogHost />, dialogs));
});

// The store outlives the editor by design: each test leaves none unsaved
// behind, dropping what it changed the way the user would.
async function discardChanges(): Promise<void> {
  act(() => render(<PolicyEditor />, root));
  await settle();
  if (!root.textContent?.includes("Alterações não salvas")) return;
  await chooseProject("/b");
  act(() => byTest("dialog-confirm")!.click());
  await settle();
}

afterEach(async () => {
  await discardChanges();
  act(() => render(null, root));
  act(() => render(null, dialogs));
  useBridge(null);
  catalog.value = null;
});

async function chooseProject(path: string): Promise<void> {
  const select = byTest("policy-project") as HTMLSelectElement;
  act(() => {
    select.value = path;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}

async function editedPolicy(): Promise<void> {
  act(() => render(<PolicyEditor />, root));
  await settle();
  act(() => byTest("add-rule")!.click());
  expect(rules()).toBe(1);
}

it("keeps unsaved changes while the editor is off the screen", async () => {
  await editedPolicy();
  act(() => render(null, root));
  act(() => render(<PolicyEditor />, root));
  await settle();
  expect(rules()).toBe(1);
  expect(root.textContent).toContain("Alterações não salvas");
});

it("asks before another project's choice drops unsaved changes", async () => {
  await editedPolicy();
  await chooseProject("/b");
  expect(byTest("dialog")).not.toBeNull();
  act(() => byTest("dialog-cancel")!.click());
  await settle();
  expect((byTest("policy-project") as HTMLSelectElement).value).toBe("/a");
  expect(rules()).toBe(1);
  await chooseProject("/b");
  act(() => byTest("dialog-confirm")!.click());
  await settle();
  expect(reads.at(-1)).toBe("/b");
  expect(rules()).toBe(0);
});
