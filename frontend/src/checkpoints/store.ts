// The checkpoints panel's state while it is on screen: the project's
// checkpoints (of the open session only, or all), the changes since the one
// inspected with the files chosen to restore, and one file as a checkpoint
// holds it.
import { signal, type Signal } from "@preact/signals";
import { api } from "../client/api";
import type { CheckpointDiff, CheckpointFile, TurnCheckpoint } from "../client/checkpoint_types";
import { attempt, notify } from "../state/app";
import { withChoice } from "../state/choice";
import { restoreNotices } from "./restore";

export interface CheckpointsStore {
  onlySession: Signal<boolean>;
  list: Signal<TurnCheckpoint[] | null>;
  diff: Signal<CheckpointDiff | null>;
  chosen: Signal<Set<string>>;
  preview: Signal<CheckpointFile | null>;
  // Counts the lists asked for: an answer asked for before the last one
  // (under another session, say) is not this list's to show.
  listing: number;
}

export function newCheckpointsStore(): CheckpointsStore {
  return { onlySession: signal(true), list: signal(null), diff: signal(null), chosen: signal(new Set()), preview: signal(null), listing: 0 };
}

export async function loadCheckpoints(store: CheckpointsStore, project: string, sessionId: string | null): Promise<void> {
  const listing = ++store.listing;
  store.diff.value = null;
  store.preview.value = null;
  // A failed listing shows no list beside its error: an empty one would
  // read as "no checkpoints", and the last one may be of another session.
  const list = (await attempt(() => api.listCheckpoints(project, store.onlySession.value ? sessionId : null))) ?? null;
  if (store.listing === listing) store.list.value = list;
}

// Every changed file starts chosen.
export async function inspect(store: CheckpointsStore, project: string, checkpoint: TurnCheckpoint): Promise<void> {
  const listing = store.listing;
  store.preview.value = null;
  const result = await attempt(() => api.diffCheckpoint(project, checkpoint.id));
  if (!result || store.listing !== listing) return;
  store.diff.value = result;
  store.chosen.value = new Set(result.files.map((f) => f.path));
}

export function choose(store: CheckpointsStore, path: string, on: boolean): void {
  store.chosen.value = withChoice(store.chosen.value, path, on);
}

export async function previewFile(store: CheckpointsStore, project: string, diff: CheckpointDiff, path: string): Promise<void> {
  const listing = store.listing;
  const file = (await attempt(() => api.readCheckpointFile(project, diff.checkpoint.id, path))) ?? null;
  if (store.listing === listing) store.preview.value = file;
}

// Restores the chosen paths (all with null), then reads the changes again.
export async function restore(store: CheckpointsStore, project: string, diff: CheckpointDiff, paths: string[] | null): Promise<void> {
  const listing = store.listing;
  const result = await attempt(() => api.restoreCheckpoint(project, diff.checkpoint.id, paths));
  if (!result) return;
  for (const notice of restoreNotices(result)) notify(notice.kind, notice.text);
  if (store.listing === listing) await inspect(store, project, diff.checkpoint);
}
