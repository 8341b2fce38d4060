// The quality page's state for the open project: its approval (as saved
// and as being edited), the last check run and the last metrics run; the
// approvals edited of projects not on screen.
import { signal } from "@preact/signals";
import { qualityApi } from "../client/quality";
import type { MetricsResult, QualityConfig, QualityReport } from "../client/quality_types";
import { attempt } from "../state/app";
import { checksToSave, pickedFrom } from "./model";

export const qualityProject = signal<string | null>(null);
export const qualityConfig = signal<QualityConfig | null>(null);
export const picked = signal<string[]>([]);
export const enabled = signal(false);
export const report = signal<QualityReport | null>(null);
export const metrics = signal<MetricsResult | null>(null);
export const busy = signal<"config" | "run" | "metrics" | null>(null);
export const pythonPath = signal("");

const SCOPE = "quality";

interface Approval {
  enabled: boolean;
  picked: string[];
}

// Approvals ticked and not saved of projects not on screen (another
// session's project shown since), each with the read it was ticked on: it
// is back when its project is, as the editor's and the templates' edits are.
const kept = new Map<string, Approval & { config: QualityConfig }>();

// Whether the approval (the one on screen unless given) is not the one
// `config` saved.
function editedFrom(config: QualityConfig, approval: Approval = { enabled: enabled.value, picked: picked.value }): boolean {
  const saved = pickedFrom(config);
  const ticked = approval.picked;
  return approval.enabled !== config.enabled || ticked.length !== saved.length || ticked.some((name) => !saved.includes(name));
}

// The projects whose approval was edited and not saved.
export function unsavedQuality(): string[] {
  const config = qualityConfig.peek();
  const shown = qualityProject.peek();
  return [...(config && shown !== null && editedFrom(config) ? [shown] : []), ...kept.keys()];
}

// Another project on screen: the approval being edited is kept for its own,
// and the new one's kept edit, if any, is shown until its read answers.
function showProject(project: string): void {
  const left = qualityProject.value;
  const config = qualityConfig.value;
  if (left !== null && config && editedFrom(config)) kept.set(left, { config, enabled: enabled.value, picked: picked.value });
  report.value = null;
  metrics.value = null;
  const back = kept.get(project);
  kept.delete(project);
  qualityConfig.value = back?.config ?? null;
  if (back) {
    enabled.value = back.enabled;
    picked.value = back.picked;
  }
}

// A save that answers once its project is off screen: its kept edit stays
// only as far as it differs from what was saved.
function savedAway(project: string, config: QualityConfig): void {
  const edit = kept.get(project);
  if (edit && editedFrom(config, edit)) kept.set(project, { ...edit, config });
  else kept.delete(project);
}

// A read of the project's approval: the user's edit of it (ticked since the
// last read or save) stays, unless `whole`.
function take(project: string, config: QualityConfig, whole = false): void {
  const edited = !whole && qualityProject.value === project && qualityConfig.value !== null && editedFrom(qualityConfig.value);
  qualityProject.value = project;
  qualityConfig.value = config;
  if (edited) return;
  picked.value = pickedFrom(config);
  enabled.value = config.enabled;
}

// Counts the calls that made the page busy: only the latest one's end
// frees it. Another project's read answering while the shown one's runs
// gave back Aprovar before that project's approval was in.
let busyTurn = 0;

async function busyWith<T>(what: NonNullable<typeof busy.value>, work: () => Promise<T>): Promise<T> {
  const turn = ++busyTurn;
  busy.value = what;
  try {
    return await work();
  } finally {
    if (turn === busyTurn) busy.value = null;
  }
}

export async function loadQuality(project: string): Promise<void> {
  if (qualityProject.value !== project) showProject(project);
  qualityProject.value = project;
  const config = await busyWith("config", () => attempt(() => qualityApi.config(project), SCOPE));
  if (config && qualityProject.value === project) take(project, config);
}

export async function saveQuality(project: string): Promise<void> {
  const offered = qualityConfig.value?.availableChecks ?? [];
  const sent = { enabled: enabled.value, picked: picked.value };
  const config = await busyWith("config", () => attempt(() => qualityApi.saveConfig(project, sent.enabled, checksToSave(offered, sent.picked)), SCOPE));
  if (!config) return;
  // What was ticked while the save ran stays.
  if (qualityProject.value === project) take(project, config, enabled.value === sent.enabled && picked.value === sent.picked);
  else savedAway(project, config);
}

export async function runQuality(project: string): Promise<void> {
  const answer = await busyWith("run", () => attempt(() => qualityApi.run(project), SCOPE));
  if (answer && qualityProject.value === project) report.value = answer;
}

export async function runMetrics(project: string): Promise<void> {
  const answer = await busyWith("metrics", () => attempt(() => qualityApi.metrics(project, pythonPath.value), SCOPE));
  if (answer && qualityProject.value === project) metrics.value = answer;
}
