// The project tools around the chat: which project they act on (the open
// session's), the files open in the editor, the centre's active tab and the
// terminal panel.
import { computed, signal } from "@preact/signals";
import { findSession, selectedSessionId } from "./app";
import { persistedValue } from "./layout";
import { size } from "./stored";

export interface OpenFile {
  key: string;
  root: string;
  path: string;
  // Where to put the cursor when the editor opens (a diagnostic's place).
  line?: number;
  column?: number;
  dirty: boolean;
}

export const currentProject = computed(() => findSession(selectedSessionId.value)?.project ?? null);
export const openFiles = signal<OpenFile[]>([]);
export const centerTab = signal<string>("chat");
export const terminalPanel = signal(false);
// The splitter leaves 200 pixels of the window to the rest of the page; a
// stored height is brought within the same bounds. A view not laid out yet
// (no height) bounds nothing: the stored height would be cut for good.
export const MIN_TERMINAL_HEIGHT = 120;
export const maxTerminalHeight = (): number =>
  typeof window === "undefined" || window.innerHeight <= 0 ? Infinity : window.innerHeight - 200;
export const terminalHeight = persistedValue("terminalHeight", 280, size(MIN_TERMINAL_HEIGHT, maxTerminalHeight()));

export function fileKey(root: string, path: string): string {
  return `${root}\u0000${path}`;
}

export function openInEditor(root: string, path: string, at?: { line: number; column: number }): void {
  const key = fileKey(root, path);
  const known = openFiles.value.find((f) => f.key === key);
  if (known) {
    openFiles.value = openFiles.value.map((f) => (f.key === key ? { ...f, line: at?.line, column: at?.column } : f));
  } else {
    openFiles.value = [...openFiles.value, { key, root, path, line: at?.line, column: at?.column, dirty: false }];
  }
  centerTab.value = key;
}

export function closeFile(key: string): void {
  const index = openFiles.value.findIndex((f) => f.key === key);
  openFiles.value = openFiles.value.filter((f) => f.key !== key);
  if (centerTab.value === key) {
    const next = openFiles.value[Math.min(index, openFiles.value.length - 1)];
    centerTab.value = next ? next.key : "chat";
  }
}

export function markDirty(key: string, dirty: boolean): void {
  if (openFiles.value.find((f) => f.key === key)?.dirty === dirty) return;
  openFiles.value = openFiles.value.map((f) => (f.key === key ? { ...f, dirty } : f));
}

const isUnder = (f: OpenFile, root: string, path: string) => f.root === root && (f.path === path || f.path.startsWith(path + "/"));

// Files renamed or deleted in the tree close in the editor.
export function closeFilesUnder(root: string, path: string): void {
  for (const f of openFiles.value) if (isUnder(f, root, path)) closeFile(f.key);
}

// The open files at or under `path` whose changes are not saved.
export function unsavedUnder(root: string, path: string): OpenFile[] {
  return openFiles.value.filter((f) => f.dirty && isUnder(f, root, path));
}

// Bumped whenever the page changed the project's files or its repository,
// so that the git views read again.
export const projectChanges = signal(0);
export function projectChanged(): void {
  projectChanges.value += 1;
}
