// The permission editor's state while it is on screen (and after, while it
// holds unsaved changes): the project whose policy it shows, the policy as
// edited, the policy it replaces (as read or last saved) and whether it
// differs from the saved one.
import { signal, type Signal } from "@preact/signals";
import { api } from "../client/api";
import type { PermissionPolicy } from "../client/policy_types";
import { attempt, notify } from "../state/app";
import { inTurn, saveOverAsked } from "../state/saves";
import { confirmDialog } from "../widgets/dialogs";

export interface PolicyStore {
  projectPath: Signal<string>;
  policy: Signal<PermissionPolicy | null>;
  // Sent with each save: the file is not replaced once it holds another
  // policy (a grant the agent's extension stored meanwhile).
  loaded: Signal<PermissionPolicy | null>;
  dirty: Signal<boolean>;
}

export function newPolicyStore(projectPath: string): PolicyStore {
  return { projectPath: signal(projectPath), policy: signal(null), loaded: signal(null), dirty: signal(false) };
}

// The editor's store, kept while it holds unsaved changes: they outlive
// the editor leaving the screen (another section, the settings closed).
let kept: PolicyStore | null = null;
export function editorStore(projectPath: string): PolicyStore {
  if (!kept || !kept.dirty.value) kept = newPolicyStore(projectPath);
  return kept;
}

// The project whose policy has unsaved changes in the editor, if any.
export const unsavedPolicy = (): string | null => (kept?.dirty.value ? kept.projectPath.value : null);

// An answer stands only for the project it was asked for: one chosen
// meanwhile never shows (and a later save never writes) another's policy.
export async function loadPolicy(store: PolicyStore): Promise<void> {
  store.policy.value = null;
  store.loaded.value = null;
  store.dirty.value = false;
  const path = store.projectPath.value;
  if (!path) return;
  const read = (await attempt(() => api.getPolicy(path))) ?? null;
  if (store.projectPath.value !== path) return;
  store.policy.value = read;
  store.loaded.value = read;
}

export function changePolicy(store: PolicyStore, next: PermissionPolicy): void {
  store.policy.value = next;
  store.dirty.value = true;
}

// Asked before a save replaces a policy changed since it was read.
const askReplace = (): Promise<boolean> =>
  confirmDialog(
    "A política mudou",
    "A política de permissões deste projeto foi alterada fora do editor depois de aberta (por exemplo, uma permissão dada ao agente). Salvar substitui essa versão pela sua.",
    "Substituir",
  );

// Saves run one after another: one asked for while another runs names what
// that one wrote, not the policy both began from, which the file no longer
// holds.
const running = new WeakMap<PolicyStore, Promise<void>>();

export function savePolicy(store: PolicyStore, ask: () => Promise<boolean> = askReplace): Promise<void> {
  const policy = store.policy.value;
  if (!policy) return Promise.resolve();
  const path = store.projectPath.value;
  const loaded = store.loaded.value;
  return inTurn(running, store, () => saveNow(store, policy, path, loaded, ask));
}

async function saveNow(store: PolicyStore, policy: PermissionPolicy, path: string, loadedAtCall: PermissionPolicy | null, ask: () => Promise<boolean>): Promise<void> {
  const loaded = (store.projectPath.value === path ? store.loaded.value : loadedAtCall) ?? undefined;
  const saved = await attempt(
    () => saveOverAsked((over) => api.savePolicy(path, policy, over), loaded, "policy_changed", () => api.getPolicy(path), ask),
    "policy",
  );
  if (!saved) return;
  notify("info", "Política de permissões salva.");
  // An edit made while the save ran stays, unsaved; so does another
  // project chosen meanwhile. The file holds what was saved either way.
  if (store.projectPath.value !== path) return;
  store.loaded.value = saved;
  if (store.policy.value !== policy) return;
  store.policy.value = saved;
  store.dirty.value = false;
}
