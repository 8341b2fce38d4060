// Quality checks and metrics.
// commands.test.ts checks them against the native declarations.

export interface QualityCheck {
  name: string;
  command: string;
}

export interface QualityConfig {
  enabled: boolean;
  checks: QualityCheck[];
  availableChecks: QualityCheck[];
}

export type CheckStatus = "passed" | "failed" | "not_run" | "unsupported";

export interface CheckResult {
  name: string;
  status: CheckStatus;
  details: string;
}

export interface QualityReport {
  status: "passed" | "failed" | "not_run" | "disabled";
  checks: CheckResult[];
}

export interface MetricResult {
  kind: "crap" | "duplication" | "mutation";
  status: CheckStatus;
  value: number | null;
  baseline: number | null;
  delta: number | null;
  details: string;
}

export interface MetricsResult {
  metrics: MetricResult[];
  details: string;
}
