// What Settings asks of the native side: the agent binary's test, the
// agent's memory configuration and the catalog's copies. Errors become
// notices (the memory configuration's reading aside: its section says why).
import { signal, type Signal } from "@preact/signals";
import { foundAgentOf, probeVerdict } from "../agent/probe";
import { api } from "../client/api";
import type { HindsightReadiness, MemoryBackend, VundMemorySettings, VundProbe } from "../client/agent_types";
import { attempt, load, notify, refreshCatalog, selectedSessionId } from "./app";
import { agentProbed } from "./first_run";
import { agentBinary, memoryChoiceMade } from "./layout";

// What was typed in Settings and not yet used, kept for the window's life:
// a section leaving the screen (another one chosen, the settings closed)
// does not take the user's typing with it. null: nothing typed, the field
// shows what is saved.
export const binaryDraft = signal<string | null>(null);
// The Hindsight address typed, with the one it was typed over (as the
// agent's configuration held it), which tells whether it is unsaved; one for
// each agent binary it was typed under, as each binary's configuration holds
// its own address.
export interface HindsightDraft {
  typed: string;
  over: string;
}
export const hindsightDrafts = signal<ReadonlyMap<string, HindsightDraft>>(new Map());
export const backupDestination = signal("");
export const restoreSource = signal("");

export function dropSettingsDrafts(): void {
  binaryDraft.value = null;
  hindsightDrafts.value = new Map();
  backupDestination.value = "";
  restoreSource.value = "";
}

// The address typed for the agent binary in use: one typed under another
// binary is for that binary's configuration, never this one's to show, save
// or ask about (it is there again if that binary comes back).
export function currentHindsightDraft(): HindsightDraft | null {
  return hindsightDrafts.value.get(agentBinary.value) ?? null;
}

// Keeps the address typed under `binary` (null: nothing typed any more).
export function keepHindsightDraft(binary: string, draft: HindsightDraft | null): void {
  const drafts = new Map(hindsightDrafts.value);
  if (draft) drafts.set(binary, draft);
  else drafts.delete(binary);
  hindsightDrafts.value = drafts;
}

export const binaryUnsaved = (): boolean => binaryDraft.value !== null && binaryDraft.value.trim() !== agentBinary.value;

// The typed settings a close would lose. The catalog's copy paths are not
// among them: they are typed to act on, not to be saved.
// Addresses typed under other binaries are lost by a close as well: each is
// named with the binary whose configuration it was typed for, and so is the
// one in use's when it is not alone.
export function unsavedSettings(): string[] {
  const urls = [...hindsightDrafts.value].filter(([, url]) => url.typed.trim() !== url.over.trim()).map(([binary]) => binary);
  const where = (binary: string) => (urls.length === 1 && binary === agentBinary.value ? "" : ` para o binário ${binary || "padrão"}`);
  return [
    ...(binaryUnsaved() ? ["o binário do agente digitado nas configurações"] : []),
    ...urls.map((binary) => `o endereço do servidor Hindsight digitado nas configurações${where(binary)}`),
  ];
}

// Counts the tests begun: each opening of Settings begins one, and an
// earlier one answering last would say which agent was found for a binary
// no longer the one in use.
let testsBegun = 0;

// Takes `binary` as the agent's and tests it; a chat that found no agent
// follows what the latest test found.
export async function testAgentBinary(binary: string): Promise<VundProbe | null> {
  const tested = binary.trim();
  const test = ++testsBegun;
  agentBinary.value = tested;
  const probe = (await attempt(() => api.probeAgent(tested))) ?? null;
  if (probe && test === testsBegun && agentBinary.value === tested) agentProbed(foundAgentOf(probeVerdict(tested, probe)));
  return probe;
}

// An address save under way: the memory section shown again meanwhile
// (left and come back to) reads the configuration once the save has ended,
// so that it shows what the save left rather than the address before it.
let hindsightSaving: Promise<unknown> = Promise.resolve();
// Whether that save still runs: the section says so while it waits for it.
export const hindsightSaveRunning = signal(false);

export async function readMemorySettings(settings: Signal<VundMemorySettings | null>, failure: Signal<string | null>): Promise<void> {
  await hindsightSaving;
  await load(() => api.memorySettings(agentBinary.value, memoryChoiceMade.value), { into: settings, error: failure });
}

// Answers the backend the agent took, or undefined.
export async function chooseMemoryBackend(backend: MemoryBackend): Promise<string | undefined> {
  const confirmed = await attempt(() => api.setMemoryBackend(agentBinary.value, backend));
  if (!confirmed) return undefined;
  memoryChoiceMade.value = true;
  notify("info", `Memória do agente: ${confirmed}.`);
  return confirmed;
}

// Answers the address as the agent saved it, or undefined.
export async function saveHindsightUrl(url: string): Promise<string | undefined> {
  const saving = attempt(() => api.setHindsightUrl(agentBinary.value, url));
  hindsightSaving = saving;
  hindsightSaveRunning.value = true;
  const saved = await saving;
  if (hindsightSaving === saving) hindsightSaveRunning.value = false;
  if (saved) notify("info", "Endereço do Hindsight salvo.");
  return saved || undefined;
}

export const testHindsight = (url: string): Promise<HindsightReadiness | undefined> => attempt(() => api.testHindsight(agentBinary.value, url));

// A copy or a restore of the catalog runs: one at a time, the settings
// closed and opened again meanwhile included.
export const catalogBusy = signal(false);

async function catalogWork<T>(work: () => Promise<T | undefined>): Promise<T | undefined> {
  if (catalogBusy.value) return undefined;
  catalogBusy.value = true;
  try {
    return await work();
  } finally {
    catalogBusy.value = false;
  }
}

export async function backupCatalog(destination: string): Promise<void> {
  const path = await catalogWork(() => attempt(() => api.backupCatalog(destination), "catalog-backup"));
  if (path) notify("info", `Cópia salva em ${path}.`);
}

// The catalog replaced by the copy at `source` (the current one is kept
// beside it); nothing stays open of the one replaced.
export async function restoreCatalog(source: string): Promise<void> {
  const kept = await catalogWork(() => attempt(() => api.restoreCatalog(source), "catalog-restore"));
  if (!kept) return;
  notify("info", `Catálogo restaurado. O anterior ficou em ${kept}.`);
  selectedSessionId.value = null;
  void refreshCatalog();
}
