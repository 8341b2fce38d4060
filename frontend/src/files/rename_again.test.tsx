// @vitest-environment jsdom
// A rename the disk refuses (the name taken, say) asks again with the name
// as typed and its failure shown, so that the name is mended, not typed
// anew; cancelled, nothing more is asked.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectFileEntry } from "../client/files_types";
import { notices } from "../state/app";
import { DialogHost } from "../widgets/dialogs";
import { renameAsked, treeFor } from "./store";

const ROOT = "/projeto-renomeia-de-novo";
const root = document.createElement("div");
document.body.append(root);
const byTest = <T extends HTMLElement>(id: string) => root.querySelector<T>(`[data-testid=${id}]`);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const entry = { name: "a.txt", relative_path: "src/a.txt", kind: "text", size: 1, extension: "txt" } as ProjectFileEntry;
let renames: string[] = [];

beforeEach(() => {
  renames = [];
  notices.value = [];
  useBridge({
    invoke: async (cmd, args) => {
      if (cmd === "list_project_files") return { entries: [], truncated: false };
      if (cmd !== "rename_project_entry") throw new Error("unexpected " + cmd);
      const name = (args as { newName: string }).newName;
      renames.push(name);
      if (name === "b.txt") throw new Error("Já existe um arquivo com esse nome.");
      return null;
    },
    listen: async () => () => {},
  });
  act(() => render(<DialogHost />, root));
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
});

async function confirmName(name: string): Promise<void> {
  const input = byTest<HTMLInputElement>("dialog-input")!;
  act(() => {
    input.value = name;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => byTest("dialog-confirm")!.click());
  await settle();
}

it("asks again with the name typed when the rename fails", async () => {
  let done = false;
  void renameAsked(treeFor(ROOT), entry).then(() => (done = true));
  await settle();
  await confirmName("b.txt");
  expect(renames).toEqual(["b.txt"]);
  expect(notices.value.map((n) => n.text)).toEqual(["Já existe um arquivo com esse nome."]);
  expect(byTest<HTMLInputElement>("dialog-input")?.value).toBe("b.txt");
  await confirmName("c.txt");
  expect(renames).toEqual(["b.txt", "c.txt"]);
  expect(byTest("dialog")).toBeNull();
  expect(done).toBe(true);
});

it("asks nothing more once cancelled after a failure", async () => {
  let done = false;
  void renameAsked(treeFor(ROOT), entry).then(() => (done = true));
  await settle();
  await confirmName("b.txt");
  act(() => byTest("dialog-cancel")!.click());
  await settle();
  expect(byTest("dialog")).toBeNull();
  expect(renames).toEqual(["b.txt"]);
  expect(done).toBe(true);
});
