// The project's prompt templates (.tarvo/commands.json): read into the
// panel's signals, edited (the text kept until saved or cancelled), and saved
// (an error becomes a notice).
import { signal, type Signal } from "@preact/signals";
import { api } from "../client/api";
import type { ProjectCommandsDocument } from "../client/project_commands_types";
import { attempt, load, notify } from "../state/app";
import { inTurn, saveOverAsked } from "../state/saves";
import { countText } from "../text/format";
import { confirmDialog } from "../widgets/dialogs";

// The document's text as being edited, per project, while it is not saved
// or cancelled: it outlives the panel leaving the screen.
const editing = new Map<string, string>();
export const editedText = (root: string): string | null => editing.get(root) ?? null;
export const unsavedTemplates = (): string[] => [...editing.keys()];
export function keepEditedText(root: string, text: string | null): void {
  if (text === null) {
    editing.delete(root);
    bases.delete(root);
  } else {
    editing.set(root, text);
  }
}

// The document each project's edit replaces: the one it began from (kept
// with the edited text, not the file read again when the panel comes back),
// then what its last save wrote. A save names it, so that a document the
// agent or another window wrote since is not undone.
const bases = new Map<string, ProjectCommandsDocument>();
export function startEditing(root: string, shown: ProjectCommandsDocument): void {
  if (!editing.has(root)) bases.set(root, shown);
}
export const editBase = (root: string): ProjectCommandsDocument | undefined => bases.get(root);

// The last read asked for into each panel's document: a read of the project
// shown before, answering once the panel moved on, would put that project's
// templates (and the base of an edit) under the one shown.
const lastRead = new WeakMap<Signal<ProjectCommandsDocument | null>, number>();
let reads = 0;

export async function loadTemplates(root: string, doc: Signal<ProjectCommandsDocument | null>, failure: Signal<string | null>): Promise<void> {
  const read = ++reads;
  lastRead.set(doc, read);
  const into = signal<ProjectCommandsDocument | null>(null);
  const error = signal<string | null>(null);
  const answer = await load(() => api.templates(root), { into, error });
  if (lastRead.get(doc) !== read) return;
  if (answer !== undefined) doc.value = into.value;
  failure.value = error.value;
}

// Saves the document as edited (null: the sample one) over the one its edit
// began from, else `shown` (what the panel shows), and says how many
// entries the rules left out; answers what was saved. Saves of a project
// run one after another, so that one asked for while another runs names
// what that one wrote; one over a document changed since is asked about.
const running = new Map<string, Promise<unknown>>();
export function saveTemplates(root: string, value: unknown, shown: ProjectCommandsDocument | undefined, ask: () => Promise<boolean> = askReplace): Promise<ProjectCommandsDocument | undefined> {
  return inTurn(running, root, () => saveNow(root, value, shown, ask));
}

async function saveNow(root: string, value: unknown, shown: ProjectCommandsDocument | undefined, ask: () => Promise<boolean>): Promise<ProjectCommandsDocument | undefined> {
  const loaded = bases.get(root) ?? shown;
  const saved = await attempt(() =>
    saveOverAsked((over) => api.saveTemplates(root, value, over), loaded, "templates_changed", () => api.templates(root), ask),
  );
  if (saved && bases.has(root)) bases.set(root, saved);
  if (!saved || value === null) return saved;
  const commands = (value as { commands?: unknown })?.commands;
  const dropped = (Array.isArray(commands) ? commands.length : 0) - saved.commands.length;
  notify("info", dropped > 0 ? `Templates salvos; ${countText(dropped, "entrada fora das regras ficou", "entradas fora das regras ficaram")} de fora.` : "Templates salvos.");
  return saved;
}

const askReplace = (): Promise<boolean> =>
  confirmDialog(
    "Os templates mudaram",
    "O arquivo .tarvo/commands.json foi alterado fora do editor depois de aberto (pelo agente ou por outra janela). Salvar substitui essa versão pela sua.",
    "Substituir",
  );

