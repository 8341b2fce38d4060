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

function take(project: string, config: QualityConfig): void {
  qualityProject.value = project;
  qualityConfig.value = config;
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
  busy.value = "config";
  const config = await attempt(() => qualityApi.saveConfig(project, enabled.value, checksToSave(offered, picked.value)), SCOPE);
  busy.value = null;
  if (config) take(project, config);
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
