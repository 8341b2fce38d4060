// The pipelines page's state: the programs of both scopes as last listed,
// and an import in progress (its source, scope and preview). Every command
// acts on the manager's project.
import { signal, type Signal } from "@preact/signals";
import { pipelinesApi } from "../client/pipelines";
import type { PipelineImportPreview, PipelineProgramEntry, PipelineScope, PipelineTarget } from "../client/pipelines_types";
import { attempt, notify } from "../state/app";
import { binary, loadOfProject, projectPath } from "../state/manager";
import { expectedHash, importSummary, withImported } from "./pipelines";

function target(scope: PipelineScope): PipelineTarget {
  return { binary: binary(), scope, projectPath: scope === "project" ? projectPath() : null };
}

export interface PipelinesStore {
  programs: Signal<PipelineProgramEntry[] | null>;
  error: Signal<string | null>;
  source: Signal<string>;
  scope: Signal<PipelineScope>;
  preview: Signal<PipelineImportPreview | null>;
  busy: Signal<boolean>;
  // What the last import did, shown in the import panel until the next preview.
  imported: Signal<string | null>;
  // Where the preview shown was made for: its import goes there.
  previewedFor: PipelineTarget | null;
}

export function newPipelinesStore(): PipelinesStore {
  return {
    programs: signal(null),
    error: signal(null),
    source: signal(""),
    scope: signal(projectPath() ? "project" : "user"),
    preview: signal(null),
    busy: signal(false),
    imported: signal(null),
    previewedFor: null,
  };
}

// The page's store, kept for the window's life: an import's typed source
// and its preview are there again when the page comes back to the screen,
// as the manager's other drafts are (the lists are read again then).
let kept: PipelinesStore | null = null;

export function pipelinesStore(): PipelinesStore {
  return (kept ??= newPipelinesStore());
}

export async function loadPrograms(store: PipelinesStore, folder: string | null): Promise<void> {
  await loadOfProject(folder, () => pipelinesApi.list(binary(), folder), { into: store.programs, error: store.error });
}

export async function previewProgram(store: PipelinesStore): Promise<void> {
  store.preview.value = null;
  store.imported.value = null;
  store.busy.value = true;
  const previewedFor = target(store.scope.value);
  const answer = await attempt(() => pipelinesApi.preview(previewedFor, store.source.value), "pipeline-import");
  store.busy.value = false;
  if (!answer) return;
  store.preview.value = answer;
  store.previewedFor = previewedFor;
}

// Imports the previewed file into the scope and project it was previewed
// for, and puts the program in the list at once when the list is of that
// project (the caller lists again to confirm it); answers whether the
// import ran.
export async function importProgram(store: PipelinesStore): Promise<boolean> {
  const preview = store.preview.value;
  const candidate = preview?.candidates[0];
  const into = store.previewedFor;
  if (!preview || !candidate || !into) return false;
  store.busy.value = true;
  const result = await attempt(() => pipelinesApi.importProgram(into, preview.sourcePath, expectedHash(preview)), "pipeline-import");
  store.busy.value = false;
  if (!result) return false;
  store.imported.value = importSummary(result);
  const listed = into.scope === "user" || into.projectPath === projectPath();
  if (store.programs.value && listed) store.programs.value = withImported(store.programs.value, candidate, preview, result, into.scope, new Date());
  store.preview.value = null;
  return true;
}

export async function removeProgram(entry: PipelineProgramEntry): Promise<boolean> {
  const removed = await attempt(() => pipelinesApi.remove(target(entry.scope), entry.id));
  if (removed === undefined) return false;
  notify("info", `Programa ${entry.id} removido.`);
  return true;
}
