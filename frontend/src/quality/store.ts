// The quality page's state for the open project: its approval (as saved
// and as being edited), the last check run and the last metrics run.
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

// Whether the approval on screen is not the one `config` saved.
function editedFrom(config: QualityConfig): boolean {
  const saved = pickedFrom(config);
  return enabled.value !== config.enabled || picked.value.length !== saved.length || picked.value.some((name) => !saved.includes(name));
}

// The project whose approval was edited and not saved, or null.
export function unsavedQuality(): string | null {
  const config = qualityConfig.peek();
  return config && editedFrom(config) ? qualityProject.peek() : null;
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

export async function loadQuality(project: string): Promise<void> {
  if (qualityProject.value !== project) {
    report.value = null;
    metrics.value = null;
    qualityConfig.value = null;
  }
  qualityProject.value = project;
  busy.value = "config";
  const config = await attempt(() => qualityApi.config(project), SCOPE);
  busy.value = null;
  if (config && qualityProject.value === project) take(project, config);
}

export async function saveQuality(project: string): Promise<void> {
  const offered = qualityConfig.value?.availableChecks ?? [];
  const sent = { enabled: enabled.value, picked: picked.value };
  busy.value = "config";
  const config = await attempt(() => qualityApi.saveConfig(project, sent.enabled, checksToSave(offered, sent.picked)), SCOPE);
  busy.value = null;
  // What was ticked while the save ran stays.
  if (config) take(project, config, enabled.value === sent.enabled && picked.value === sent.picked);
}

export async function runQuality(project: string): Promise<void> {
  busy.value = "run";
  const answer = await attempt(() => qualityApi.run(project), SCOPE);
  busy.value = null;
  if (answer && qualityProject.value === project) report.value = answer;
}

export async function runMetrics(project: string): Promise<void> {
  busy.value = "metrics";
  const answer = await attempt(() => qualityApi.metrics(project, pythonPath.value), SCOPE);
  busy.value = null;
  if (answer && qualityProject.value === project) metrics.value = answer;
}
