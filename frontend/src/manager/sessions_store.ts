// The sessions page's state while it is on screen: the source folders the
// user chose, the inventory as last read, the import's counts and which
// work is running (one at a time).
import { signal, type Signal } from "@preact/signals";
import { api } from "../client/api";
import { inventoryApi } from "../client/inventory";
import type { InventoryRoots, ProjectInventory } from "../client/inventory_types";
import { attempt, notify, refreshCatalog } from "../state/app";
import { extraRoots, importText, rootsArgument } from "./inventory";

export interface SessionsStore {
  roots: Signal<InventoryRoots>;
  inventory: Signal<ProjectInventory | null>;
  busy: Signal<"" | "project" | "all" | "inventory">;
  lastImport: Signal<string | null>;
}

export function newSessionsStore(): SessionsStore {
  return { roots: signal({}), inventory: signal(null), busy: signal(""), lastImport: signal(null) };
}

// Imports the agent's sessions of one catalog project, or of all (null).
export async function importSessions(store: SessionsStore, projectId: string | null): Promise<void> {
  store.busy.value = projectId === null ? "all" : "project";
  const extra = extraRoots(store.roots.value);
  const result = await attempt(() => (projectId !== null ? inventoryApi.importSessions(projectId, extra) : inventoryApi.syncAllSessions(extra)), "session-import");
  store.busy.value = "";
  if (!result) return;
  store.lastImport.value = importText(result);
  notify("info", store.lastImport.value);
  await refreshCatalog();
}

export async function loadInventory(store: SessionsStore): Promise<void> {
  store.busy.value = "inventory";
  store.inventory.value = (await attempt(() => inventoryApi.projectInventory(rootsArgument(store.roots.value)))) ?? store.inventory.value;
  store.busy.value = "";
}

export function setRoot(store: SessionsStore, key: keyof InventoryRoots, value: string): void {
  store.roots.value = { ...store.roots.value, [key]: value };
}

// A source's folder, or Antigravity's state database, from the desktop's chooser.
export async function chooseRoot(store: SessionsStore, key: keyof InventoryRoots): Promise<void> {
  const file = key === "antigravityState";
  const title = file ? "Banco de estado do Antigravity" : "Pasta de sessões";
  const chosen = await attempt(() => (file ? api.chooseFile(title) : api.chooseFolder(title)));
  if (typeof chosen === "string") setRoot(store, key, chosen);
}
