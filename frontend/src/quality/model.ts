// The quality page's model: which offered checks the user picked (in the
// order picked, at most ten), how saved checks relate to what package.json
// offers now, and how statuses, their lead lines and metric values read.
import type { CheckStatus, MetricResult, QualityCheck, QualityConfig, QualityReport } from "../client/quality_types";
import { numberText } from "../text/format";

export const MAX_CHECKS = 10;

// The names picked for approval: the saved ones that are still offered as
// they were approved, in their saved order.
export function pickedFrom(config: QualityConfig): string[] {
  return config.checks.filter((c) => isOffered(config.availableChecks, c)).map((c) => c.name);
}

function isOffered(available: QualityCheck[], check: QualityCheck): boolean {
  return available.some((a) => a.name === check.name && a.command === check.command);
}

// Saved checks that package.json no longer offers as approved: a run finds
// them "unsupported" until they are approved again.
export function staleChecks(config: QualityConfig): QualityCheck[] {
  return config.checks.filter((c) => !isOffered(config.availableChecks, c));
}

export function toggle(picked: string[], name: string): string[] {
  if (picked.includes(name)) return picked.filter((n) => n !== name);
  if (picked.length >= MAX_CHECKS) return picked;
  return [...picked, name];
}

// The checks to save, exactly as offered, in the order picked.
export function checksToSave(available: QualityCheck[], picked: string[]): QualityCheck[] {
  return picked.flatMap((name) => available.filter((a) => a.name === name));
}

const STATUS: Record<CheckStatus | QualityReport["status"], string> = {
  passed: "passou",
  failed: "falhou",
  not_run: "não executada",
  unsupported: "não suportada",
  disabled: "desativada",
};

export function statusLabel(status: CheckStatus | QualityReport["status"]): string {
  return STATUS[status] ?? status;
}

// The page's own lead line over a result; the native side's text (exit
// codes as it writes them, the tools' own summaries) stays beneath it as the
// detail.
const CHECK_LEAD: Record<CheckStatus, string> = {
  passed: "A verificação terminou sem erro.",
  failed: "A verificação terminou com erro.",
  not_run: "A verificação não chegou ao fim.",
  unsupported: "A verificação não pôde rodar.",
};

const METRIC_LEAD: Record<MetricResult["status"], string> = {
  passed: "A medição terminou.",
  failed: "A medição terminou com erro.",
  not_run: "A medição não deu um valor.",
  unsupported: "A ferramenta não está instalada no Python informado.",
};

export function checkLead(status: CheckStatus): string {
  return CHECK_LEAD[status] ?? statusLabel(status);
}

export function metricLead(status: MetricResult["status"]): string {
  return METRIC_LEAD[status] ?? statusLabel(status);
}

const KIND: Record<MetricResult["kind"], string> = {
  crap: "CRAP (pior função)",
  duplication: "Duplicação (pares candidatos)",
  mutation: "Mutação (% de mutantes mortos)",
};

export function kindLabel(kind: MetricResult["kind"]): string {
  return KIND[kind] ?? kind;
}

export function metricValueText(value: number | null): string {
  return value === null ? "—" : numberText(value);
}

export function deltaText(delta: number | null): string {
  if (delta === null) return "—";
  if (delta === 0) return "0";
  return (delta > 0 ? "+" : "−") + metricValueText(Math.abs(delta));
}

// Whether a change is for the better: fewer CRAP and duplicates, more
// mutants killed. None when there is no change to judge.
export function trend(metric: MetricResult): "better" | "worse" | null {
  if (metric.delta === null || metric.delta === 0) return null;
  const higherIsBetter = metric.kind === "mutation";
  return metric.delta > 0 === higherIsBetter ? "better" : "worse";
}
