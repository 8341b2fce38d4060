// @vitest-environment jsdom
// Renaming an entry closes the files under it in the editor: one with
// unsaved changes is closed only once the user agreed to lose them, as the
// tab's own close asks; a refusal renames nothing and keeps the editor. A
// deletion's confirmation names them too.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { fileKey, openFiles } from "../state/workspace";
import { DialogHost } from "../widgets/dialogs";
import { deletionText, renameEntry, treeFor } from "./store";

const ROOT = "/projeto-renomeado";
const root = document.createElement("div");
document.body.append(root);
const byTest = (id: string) => root.querySelector<HTMLElement>(`[data-testid=${id}]`);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
let calls: string[] = [];

beforeEach(() => {
  calls = [];
  useBridge({
    invoke: async (cmd) => {
      calls.push(cmd);
      if (cmd === "list_project_files") return { entries: [], truncated: false };
      if (cmd === "rename_project_entry") return null;
      throw new Error("unexpected " + cmd);
    },
    listen: async () => () => {},
  });
  openFiles.value = [
    { key: fileKey(ROOT, "src/a.ts"), root: ROOT, path: "src/a.ts", dirty: true },
    { key: fileKey(ROOT, "b.ts"), root: ROOT, path: "b.ts", dirty: false },
  ];
  act(() => render(<DialogHost />, root));
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  openFiles.value = [];
});

it("asks before a rename closes a file with unsaved changes, and a refusal renames nothing", async () => {
  let done = false;
  void renameEntry(treeFor(ROOT), "src", "lib").then(() => (done = true));
  await settle();
  expect(byTest("dialog")?.textContent).toContain("src/a.ts");
  expect(calls).not.toContain("rename_project_entry");
  act(() => byTest("dialog-cancel")!.click());
  await settle();
  expect(done).toBe(true);
  expect(calls).not.toContain("rename_project_entry");
  expect(openFiles.value.map((f) => [f.path, f.dirty])).toEqual([["src/a.ts", true], ["b.ts", false]]);
});

it("renames and closes the file once the loss is agreed to", async () => {
  const renamed = renameEntry(treeFor(ROOT), "src", "lib");
  await settle();
  act(() => byTest("dialog-confirm")!.click());
  await act(async () => void (await renamed));
  expect(calls).toContain("rename_project_entry");
  expect(openFiles.value.map((f) => f.path)).toEqual(["b.ts"]);
});

it("renames at once when nothing under the entry is unsaved", async () => {
  await act(async () => void (await renameEntry(treeFor(ROOT), "b.ts", "c.ts")));
  expect(byTest("dialog")).toBeNull();
  expect(calls).toContain("rename_project_entry");
  expect(openFiles.value.map((f) => f.path)).toEqual(["src/a.ts"]);
});

it("a deletion's confirmation names the unsaved files it takes with it", () => {
  expect(deletionText(ROOT, "src", true)).toBe('A pasta "src" e tudo o que ela contém serão apagados do disco. As alterações não salvas em src/a.ts também serão perdidas.');
  expect(deletionText(ROOT, "b.ts", false)).toBe('O arquivo "b.ts" será apagado do disco.');
});
