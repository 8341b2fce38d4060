// Quality: the project's approved checks, their run, and the metrics run
// (which the user confirms explicitly each time).
import type { QualityCommands } from "./commands";
import type { QualityCheck } from "./quality_types";
import { commandsOf } from "./typed";

const call = commandsOf<QualityCommands>();

export const qualityApi = {
  config: (projectPath: string) => call("quality_get_config", { request: { projectPath } }),
  saveConfig: (projectPath: string, enabled: boolean, checks: QualityCheck[]) =>
    call("quality_set_config", { request: { projectPath, enabled, checks } }),
  run: (projectPath: string) => call("quality_run", { request: { projectPath } }),
  metrics: (projectPath: string, pythonPath: string) =>
    call("quality_metrics_run", { request: { projectPath, pythonPath, approved: true } }),
};
