// The file tree of one project folder: its listings and opened folders,
// kept per folder while the window runs, so that switching sessions keeps
// each project's tree as it was left.
import { signal, type Signal } from "@preact/signals";
import { api, errorText } from "../client/api";
import type { ProjectFileData, ProjectFileEntry } from "../client/files_types";
import { attempt, load, notify, readBeforeShowing } from "../state/app";
import { closeFilesUnder, currentProject, projectChanged, unsavedUnder } from "../state/workspace";
import { confirmDialog, promptDialog } from "../widgets/dialogs";
import { affectedFolders, baseName, type Listing } from "./tree";

export interface TreeStore {
  root: string;
  listings: Signal<Map<string, Listing>>;
  expanded: Signal<Set<string>>;
  selected: Signal<string | null>;
  // The last listing asked for of each folder: each change of the project
  // lists the folders again, and an older listing answering last would
  // bring back what the change took away.
  asked: Map<string, number>;
}

const stores = new Map<string, TreeStore>();

export function treeFor(root: string): TreeStore {
  let store = stores.get(root);
  if (!store) {
    store = { root, listings: signal(new Map()), expanded: signal(new Set()), selected: signal(null), asked: new Map() };
    stores.set(root, store);
  }
  return store;
}

function setListing(store: TreeStore, path: string, listing: Listing): void {
  const next = new Map(store.listings.value);
  next.set(path, listing);
  store.listings.value = next;
}

let listingsAsked = 0;

export async function loadFolder(store: TreeStore, path: string): Promise<void> {
  const asked = ++listingsAsked;
  store.asked.set(path, asked);
  if (!store.listings.value.has(path)) setListing(store, path, { loading: true });
  let listing: Listing;
  try {
    listing = await api.listFiles(store.root, path || null);
  } catch (error) {
    listing = { error: errorText(error) };
  }
  if (store.asked.get(path) === asked) setListing(store, path, listing);
}

// The project folder's first listing is read before the files panel shows,
// so that the panel is drawn once, with its rows.
readBeforeShowing("files", () => {
  const root = currentProject.peek()?.folderPath;
  if (!root) return null;
  const store = treeFor(root);
  return store.listings.peek().has("") ? null : loadFolder(store, "");
});

export function toggleFolder(store: TreeStore, path: string): Promise<void> | void {
  const expanded = new Set(store.expanded.value);
  if (expanded.has(path)) {
    expanded.delete(path);
    store.expanded.value = expanded;
    return;
  }
  expanded.add(path);
  store.expanded.value = expanded;
  if (!store.listings.value.has(path) || "error" in store.listings.value.get(path)!) return loadFolder(store, path);
}

// Lists again what a change at `path` may have touched; folders below it
// that were listed are forgotten and closed.
export async function refreshAfter(store: TreeStore, path: string): Promise<void> {
  const [parent, ...below] = affectedFolders(store.listings.value, path);
  const listings = new Map(store.listings.value);
  const expanded = new Set(store.expanded.value);
  for (const p of below) {
    listings.delete(p);
    expanded.delete(p);
  }
  store.listings.value = listings;
  store.expanded.value = expanded;
  await loadFolder(store, parent);
}

// Lists again every listed folder (the tree's refresh button).
export async function refreshAll(store: TreeStore): Promise<void> {
  await Promise.all([...store.listings.value.keys()].map((p) => loadFolder(store, p)));
}

const done = (work: () => Promise<unknown>) => attempt(() => work().then(() => true as const));

// Renames or deletes an entry of the tree (an error becomes a notice): the
// files under it close in the editor and what it touched is listed again.
// Answers false when the rename failed (not when the user chose to keep
// the unsaved files).
export async function renameEntry(store: TreeStore, path: string, name: string): Promise<boolean> {
  // Closing a file with unsaved changes loses them: asked first, as the
  // editor's own tab asks.
  const unsaved = unsavedUnder(store.root, path).map((f) => f.path);
  if (unsaved.length && !(await confirmDialog("Renomear sem salvar", `As alterações em ${unsaved.join(", ")} serão perdidas.`, "Renomear"))) return true;
  if (!(await done(() => api.renameEntry(store.root, path, name)))) return false;
  closeFilesUnder(store.root, path);
  await refreshAfter(store, path);
  return true;
}

// The tree row's "Renomear": the new name asked for, then the rename. One
// the disk refuses asks again with the name as typed (the failure's notice
// shows over the dialog), to be mended rather than typed anew.
export async function renameAsked(store: TreeStore, entry: ProjectFileEntry): Promise<void> {
  let typed = entry.name;
  for (;;) {
    const name = await promptDialog("Renomear", typed);
    if (name === null || name === entry.name) return;
    if (await renameEntry(store, entry.relative_path, name)) return;
    typed = name;
  }
}

// What a deletion's confirmation says goes: the entry and, said apart, the
// unsaved changes of the files open under it, which close with it.
export function deletionText(root: string, path: string, isDir: boolean): string {
  const gone = isDir ? `A pasta "${path}" e tudo o que ela contém serão apagados do disco.` : `O arquivo "${path}" será apagado do disco.`;
  const unsaved = unsavedUnder(root, path).map((f) => f.path);
  return unsaved.length ? `${gone} As alterações não salvas em ${unsaved.join(", ")} também serão perdidas.` : gone;
}

export async function deleteEntry(store: TreeStore, path: string, isDir: boolean): Promise<void> {
  if (!(await done(() => api.deleteEntry(store.root, path, isDir)))) {
    // A removal the disk did not confirm is an error, yet the entry is
    // gone: its folder is listed again, so the tree shows what is there.
    const [parent] = affectedFolders(store.listings.value, path);
    await loadFolder(store, parent);
    return;
  }
  closeFilesUnder(store.root, path);
  store.selected.value = null;
  await refreshAfter(store, path);
  notify("info", `${path} foi excluído.`);
}

// The file opened by the desktop's application for its kind.
export const openWithApp = (root: string, path: string) => done(() => api.openFile(root, path));
export const showInFolder = (root: string, path: string | null) => done(() => api.showInFolder(root, path));

// A file opened in the editor, read into `data` (or why not, into `error`).
export async function readOpenFile(root: string, path: string, data: Signal<ProjectFileData | null>, error: Signal<string | null>): Promise<void> {
  data.value = null;
  error.value = null;
  await load(() => api.readFile(root, path), { into: data, error });
}

// Writes the editor's text over `baseline`, the text it was read with or
// last saved. A file changed on disk since is replaced only when `ask`
// agrees, and then only the text it was asked about: the write names the
// text it replaces, so one another program writes meanwhile (while the
// question is open, say) is refused, not overwritten. A file that cannot be
// read counts as unchanged: the write says why. Answers whether it was
// saved.
export async function saveOverBaseline(root: string, path: string, text: string, baseline: string, ask: () => Promise<boolean>): Promise<boolean> {
  const onDisk = await api.readFile(root, path).catch(() => null);
  let replaces = baseline;
  if (onDisk && onDisk.text !== baseline) {
    if (!(await ask())) return false;
    replaces = onDisk.text ?? baseline;
  }
  return saveFile(root, path, text, replaces);
}

// Writes the editor's text over `replaces`; answers whether it was saved.
async function saveFile(root: string, path: string, text: string, replaces: string): Promise<boolean> {
  if (!(await done(() => api.writeFile(root, path, text, replaces)))) return false;
  projectChanged();
  notify("info", `${baseName(path)} salvo.`);
  return true;
}
