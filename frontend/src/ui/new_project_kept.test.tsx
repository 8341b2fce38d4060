// @vitest-environment jsdom
// The new-project form stays open while the sidebar is drawn anew (the
// window crossing into the narrow layout, its drawer closed and opened
// again), and so does what was typed in it; Cancelar empties it.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { newProjectFormOpen } from "../hints/store";
import { Sidebar } from "./Sidebar";

// The sidebar's lists measure themselves; nothing here needs the sizes.
globalThis.ResizeObserver ??= class { observe() {} disconnect() {} unobserve() {} } as unknown as typeof ResizeObserver;
const root = document.createElement("div");
document.body.append(root);
const field = (id: string) => root.querySelector<HTMLInputElement>(`[data-testid=${id}]`);

function type(id: string, text: string): void {
  act(() => {
    field(id)!.value = text;
    field(id)!.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

afterEach(() => {
  act(() => render(null, root));
  newProjectFormOpen.value = false;
});

it("keeps the typed name and folder when the sidebar is drawn again", () => {
  newProjectFormOpen.value = true;
  act(() => render(<Sidebar />, root));
  type("new-project-name", "loja");
  type("new-project-folder", "/home/ana/loja");
  act(() => render(null, root));
  act(() => render(<Sidebar />, root));
  expect([field("new-project-name")?.value, field("new-project-folder")?.value]).toEqual(["loja", "/home/ana/loja"]);
  act(() => [...root.querySelectorAll<HTMLButtonElement>("[data-testid=new-project-form] button")].find((b) => b.textContent === "Cancelar")!.click());
  expect(field("new-project-form")).toBeNull();
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=new-project]")!.click());
  expect([field("new-project-name")?.value, field("new-project-folder")?.value]).toEqual(["", ""]);
});
