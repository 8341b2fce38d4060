// The file tree of one project folder: its listings and opened folders,
// kept per folder while the window runs, so that switching sessions keeps
// each project's tree as it was left.
import { signal, type Signal } from "@preact/signals";
import { api, errorText } from "../client/api";
import { affectedFolders, type Listing } from "./tree";

export interface TreeStore {
  root: string;
  listings: Signal<Map<string, Listing>>;
  expanded: Signal<Set<string>>;
  selected: Signal<string | null>;
}

const stores = new Map<string, TreeStore>();

export function treeFor(root: string): TreeStore {
  let store = stores.get(root);
  if (!store) {
    store = { root, listings: signal(new Map()), expanded: signal(new Set()), selected: signal(null) };
    stores.set(root, store);
  }
  return store;
}

function setListing(store: TreeStore, path: string, listing: Listing): void {
  const next = new Map(store.listings.value);
  next.set(path, listing);
  store.listings.value = next;
}

export async function loadFolder(store: TreeStore, path: string): Promise<void> {
  if (!store.listings.value.has(path)) setListing(store, path, { loading: true });
  try {
    setListing(store, path, await api.listFiles(store.root, path || null));
  } catch (error) {
    setListing(store, path, { error: errorText(error) });
  }
}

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
