// A templates save names the document it replaces, so that one the agent
// or another window wrote since is not undone: the document the edit began
// from, kept with the edited text while it outlives the panel, then what
// the save wrote.
import { signal } from "@preact/signals";
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { ProjectCommandsDocument } from "../client/project_commands_types";
import { keepEditedText, loadTemplates, saveTemplates, startEditing, editBase } from "./store";

const docOf = (name: string): ProjectCommandsDocument => ({
  commands: [{ args: [], description: "", name, template: "Faça {{x}}" }],
  exists: true,
  version: 1,
});

function recordingBridge() {
  const sent: { loaded?: unknown }[] = [];
  useBridge({
    invoke: async (_cmd, args) => {
      const request = (args as { request: { loaded?: unknown; commands: unknown } }).request;
      sent.push(request);
      return { ...docOf("salvo"), commands: (request.commands as { commands: ProjectCommandsDocument["commands"] }).commands };
    },
    listen: async () => () => {},
  });
  return sent;
}

afterEach(() => {
  useBridge(null);
  keepEditedText("/p", null);
});

it("sends the document the edit began from, though the panel read the file again, then what the save wrote", async () => {
  const sent = recordingBridge();
  startEditing("/p", docOf("lido"));
  keepEditedText("/p", "{}");
  // The panel leaves and comes back: it reads the file again and the editor reopens on the kept text.
  startEditing("/p", docOf("relido"));
  const saved = await saveTemplates("/p", docOf("meu"), editBase("/p"));
  expect(sent[0].loaded).toEqual(docOf("lido"));
  expect(editBase("/p")).toEqual(saved);
  // A cancel or a save that ends the edit lets the next edit begin from what the panel shows.
  keepEditedText("/p", null);
  startEditing("/p", docOf("novo"));
  expect(editBase("/p")).toEqual(docOf("novo"));
});

it("runs a save made while another runs after it, naming what that one wrote", async () => {
  const sent: { loaded?: unknown }[] = [];
  const answers: (() => void)[] = [];
  useBridge({
    invoke: (_cmd, args) =>
      new Promise((answer) => {
        const request = (args as { request: { loaded?: unknown; commands: { commands: ProjectCommandsDocument["commands"] } } }).request;
        sent.push(request);
        answers.push(() => answer({ ...docOf("x"), commands: request.commands.commands }));
      }),
    listen: async () => () => {},
  });
  startEditing("/p", docOf("lido"));
  keepEditedText("/p", "{}");
  const first = saveTemplates("/p", docOf("um"), docOf("lido"));
  const second = saveTemplates("/p", docOf("dois"), docOf("lido"));
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(sent.length).toBe(1);
  answers[0]();
  await first;
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(sent.length).toBe(2);
  expect(sent[1].loaded).toEqual(docOf("um"));
  answers[1]();
  await second;
});

it("asks before replacing a document changed since the edit began, and then replaces the one read now", async () => {
  const CHANGED = "O arquivo .tarvo/commands.json mudou desde que foi aberto (pelo agente ou por outra janela). Nada foi salvo; abra os templates de novo para ver a versão atual.";
  const calls: { cmd: string; loaded?: unknown }[] = [];
  useBridge({
    invoke: async (cmd, args) => {
      const request = (args as { request: { loaded?: unknown; commands?: { commands: ProjectCommandsDocument["commands"] } } }).request;
      calls.push({ cmd, loaded: request.loaded });
      if (cmd === "get_project_commands") return docOf("deles");
      if (JSON.stringify(request.loaded) !== JSON.stringify(docOf("deles"))) throw CHANGED;
      return { ...docOf("x"), commands: request.commands!.commands };
    },
    listen: async () => () => {},
  });
  let asked = 0;
  expect(await saveTemplates("/p", docOf("meu"), docOf("lido"), async () => (asked++, false))).toBeUndefined();
  expect(asked).toBe(1);
  expect(await saveTemplates("/p", docOf("meu"), docOf("lido"), async () => true)).toEqual(docOf("meu"));
  expect(calls.map((c) => c.cmd)).toEqual(["save_project_commands", "save_project_commands", "get_project_commands", "save_project_commands"]);
  expect(calls[3].loaded).toEqual(docOf("deles"));
});

// The panel moves to another project while the first one's document is still
// being read: that answer, or its failure, coming last is not the project's
// shown, whose edit and save would begin from it.
const lateReads: [string, ProjectCommandsDocument | string][] = [
  ["document", docOf("de-a")],
  ["failure", "O arquivo .tarvo/commands.json não pôde ser lido."],
];

it.each(lateReads)("the first project's %s coming last is dropped", async (_, late) => {
  const answers = new Map<string, (o: ProjectCommandsDocument | string) => void>();
  useBridge({
    invoke: (_cmd, args) =>
      new Promise((resolve, reject) => {
        const root = (args as { request: { projectPath: string } }).request.projectPath;
        answers.set(root, (o) => (typeof o === "string" ? reject(new Error(o)) : resolve(o)));
      }),
    listen: async () => () => {},
  });
  const doc = signal<ProjectCommandsDocument | null>(null);
  const failure = signal<string | null>(null);
  const first = loadTemplates("/a", doc, failure);
  const second = loadTemplates("/b", doc, failure);
  answers.get("/b")!(docOf("de-b"));
  await second;
  answers.get("/a")!(late);
  await first;
  expect(doc.value).toEqual(docOf("de-b"));
  expect(failure.value).toBeNull();
});
