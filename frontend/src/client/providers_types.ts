// Provider accounts: a login job's state as polled, usage quotas, the
// account list and the local Ollama tool.
// commands.test.ts checks them against the native declarations.

export interface LoginStatus {
  id: string;
  output: string;
  done: boolean;
  success: boolean;
}

export interface UsageWindow {
  id: string | null;
  label: string | null;
  durationMs: number | null;
  resetsAt: number | null;
}

export interface UsageAmount {
  used: number | null;
  limit: number | null;
  remaining: number | null;
  usedFraction: number | null;
  remainingFraction: number | null;
  unit: string | null;
  [extra: string]: unknown;
}

export interface VendorLimit {
  id: string;
  label: string;
  window: UsageWindow | null;
  amount: UsageAmount;
  status: string | null;
}

export interface VendorReport {
  provider: string;
  accountKey: string | null;
  accountLabel: string | null;
  metadata: Record<string, unknown>;
  fetchedAt: number | null;
  limits: VendorLimit[];
  notes: string[];
}

export interface AccountWithoutUsage {
  provider: string;
  type: string | null;
}

export interface VendorUsageSnapshot {
  generatedAt: number;
  fetchedLocallyAt: number;
  stale: boolean;
  error: string | null;
  reports: VendorReport[];
  accountsWithoutUsage: AccountWithoutUsage[];
}

export interface ProviderAccount {
  provider: string;
  credentialType: string | null;
  disabled: boolean;
  label: string | null;
}

export interface OllamaModel {
  name: string;
  size: string | null;
  modified: string | null;
}

export interface OllamaStatus {
  installed: boolean;
  running: boolean;
  version: string | null;
  models: OllamaModel[];
  // Installed: why the model list failed. Not installed: the time-out of a
  // version query that did not answer in time (absence has no error).
  error: string | null;
}

export interface OllamaPullResult {
  model: string;
  success: boolean;
  output: string;
}
