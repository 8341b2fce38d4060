// Model routing: the decision of either classifier, the local classifier's
// status and progress, the key's status and the rankings cache.
// commands.test.ts checks them against the native declarations.

export interface RouterDecision {
  tier: string;
  proposedTier: string;
  benchmarkCategory: string;
  confidence: number | null;
  inputTokens: number | null;
  costUsd: number | null;
  durationMs: number;
  model: string;
  source: string;
}

export interface ClassifyRequest {
  prompt: string;
  confidenceThreshold?: number | null;
  classifierMode?: string | null;
}

export interface VovoStatus {
  packageInstalled: boolean;
  modelReady: boolean;
  model: string;
  modelSubfolder: string;
  packageVersion: string;
  modelDownloadApproxBytes: number;
  recommendedRamBytes: number;
}

export interface VovoProgress {
  at: number;
  stage: "package-install" | "model-download" | "setup-failed" | string;
  status: "running" | "completed" | "failed" | string;
  message: string;
  percent?: number;
  receivedBytes?: number;
  totalBytes?: number;
}

export interface RouterStatus {
  configured: boolean;
  source: string | null;
  storageAvailable: boolean;
}

export interface BenchmarkEntry {
  canonicalSlug: string | null;
  completionUsdPerToken: number | null;
  contextLength: number | null;
  id: string;
  name: string;
  promptUsdPerToken: number | null;
  rank: number;
  reasoning: boolean;
  sort: string;
}

export interface BenchmarkCatalog {
  benchmarks: Record<string, BenchmarkEntry[]>;
  schemaVersion: number;
  source?: string;
  updatedAt: number;
}

export interface BenchmarksResult {
  catalog: BenchmarkCatalog | null;
  error: string | null;
  stale: boolean;
}

export type BenchmarkRefresh = boolean | "force" | "if-stale";
