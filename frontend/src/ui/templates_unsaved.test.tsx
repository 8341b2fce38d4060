// @vitest-environment jsdom
// The templates document being edited outlives the panel leaving the screen
// (another side panel chosen): it comes back with its changes, still to be
// saved; saved or cancelled, the panel shows the document again. A "JSON
// inválido" goes once a save sends valid text.
import { EditorView } from "@codemirror/view";
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeAll, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectCommandsDocument } from "../client/project_commands_types";
import { loadEditor } from "../editor/lazy";
import { selectedSessionId } from "../state/app";
import { TemplatesPanel } from "./Templates";
import { chooseOwnProject } from "./own_project.test_support";

// jsdom lays nothing out: the editor's measuring finds no boxes.
if (!("getClientRects" in Range.prototype)) {
  Object.assign(Range.prototype, { getClientRects: () => [], getBoundingClientRect: () => new DOMRect() });
}

const root = document.createElement("div");
document.body.append(root);
const byTest = (id: string) => root.querySelector<HTMLElement>(`[data-testid=${id}]`);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const stored: ProjectCommandsDocument = { commands: [], exists: true, version: 1 };
let saves: { commands: unknown; answer: () => void; fail: () => void }[] = [];

async function until(found: () => unknown): Promise<void> {
  for (let i = 0; i < 200 && !found(); ++i) await settle();
  expect(found()).toBeTruthy();
}

const editor = () => {
  const dom = root.querySelector<HTMLElement>(".cm-editor");
  return dom ? EditorView.findFromDOM(dom) : null;
};

// The editor's module loaded first: its import, slow on a busy machine, is
// not among the turns `until` waits for.
beforeAll(() => loadEditor().then(() => undefined));

beforeEach(() => {
  chooseOwnProject();
  saves = [];
  useBridge({
    invoke: (cmd, args) => {
      if (cmd === "get_project_commands") return Promise.resolve(stored);
      if (cmd !== "save_project_commands") return Promise.reject(new Error("unexpected " + cmd));
      const commands = (args as { request: { commands: unknown } }).request.commands;
      return new Promise((resolve, reject) => saves.push({ commands, answer: () => resolve(stored), fail: () => reject(new Error("Não foi possível gravar .tarvo/commands.json.")) }));
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
});

it("keeps the document's unsaved changes while the panel is off the screen", async () => {
  act(() => render(<TemplatesPanel />, root));
  await until(() => byTest("templates-edit"));
  act(() => byTest("templates-edit")!.click());
  await until(editor);
  const typed = '{ "version": 1, "commands": [] } ';
  act(() => editor()!.dispatch({ changes: { from: 0, to: editor()!.state.doc.length, insert: typed } }));
  act(() => render(null, root));
  act(() => render(<TemplatesPanel />, root));
  await until(editor);
  expect(editor()!.state.doc.toString()).toBe(typed);
});

it("keeps in the editor what was typed while the save ran", async () => {
  act(() => render(<TemplatesPanel />, root));
  await until(() => byTest("templates-edit"));
  act(() => byTest("templates-edit")!.click());
  await until(editor);
  act(() => byTest("templates-save")!.click());
  await until(() => saves.length);
  const typed = '{ "version": 1, "commands": [ ] }';
  act(() => editor()!.dispatch({ changes: { from: 0, to: editor()!.state.doc.length, insert: typed } }));
  saves[0].answer();
  await settle();
  expect(editor()?.state.doc.toString()).toBe(typed);
  act(() => byTest("templates-save")!.click());
  await until(() => saves.length === 2);
  saves[1].answer();
  await until(() => !editor());
  expect(byTest("templates-edit")).not.toBeNull();
});

it("no longer says the JSON is not valid once a save sent it", async () => {
  act(() => render(<TemplatesPanel />, root));
  await until(() => byTest("templates-edit"));
  act(() => byTest("templates-edit")!.click());
  await until(editor);
  const replace = (text: string) => act(() => editor()!.dispatch({ changes: { from: 0, to: editor()!.state.doc.length, insert: text } }));
  replace("{ quebrado");
  act(() => byTest("templates-save")!.click());
  expect(byTest("templates-editor")!.querySelector(".error-text")?.textContent).toMatch(/^JSON inválido/);
  replace('{ "version": 1, "commands": [] }');
  act(() => byTest("templates-save")!.click());
  await until(() => saves.length === 1);
  saves[0].fail();
  await settle();
  expect(byTest("templates-editor")!.querySelector(".error-text")).toBeNull();
  expect(editor()!.state.doc.toString()).toBe('{ "version": 1, "commands": [] }');
});
