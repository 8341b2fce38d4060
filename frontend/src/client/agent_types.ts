// The chat's agent: its probe, status, frames and stderr, the session start,
// the history pages, its memory settings and the history summary.
// commands.test.ts checks them against the native declarations.

export interface VundProbe {
  available: boolean;
  binary: string | null;
  version: string | null;
  currentDir: string;
  error: string | null;
}

export type VundStatusKind = "starting" | "ready" | "exited" | "error" | "superseded";

export interface VundStatus {
  status: VundStatusKind;
  message: string | null;
  cwd: string | null;
  rtkVersion: string | null;
  runtimeGeneration: number;
}

// One line of the agent, relayed as it printed it (objects get the
// generation added).
export type VundFrame = { runtimeGeneration?: number; type?: unknown; [key: string]: unknown };

export interface VundStderr {
  line: string;
  runtimeGeneration: number;
}

export interface StartSessionRequest {
  cwd: string;
  binary?: string | null;
  resumeSessionFile?: string | null;
  forkSessionFile?: string | null;
  forkEntryId?: string | null;
  requestId?: string | null;
}

export interface VundHistoryPage {
  data: string;
  nextCursor: string | null;
  sessionId: string;
}

export type MemoryBackend = "off" | "local" | "mnemozevo" | "hindsight" | "vadarezorori";

export interface VundMemorySettings {
  backend: MemoryBackend;
  hindsightApiUrl: string;
}

export interface HindsightReadiness {
  ok: boolean;
  status: number;
  url: string;
}

export type HistoryPurpose = "summary" | "suggestions";

export interface HistorySummaryRequest {
  cwd: string;
  binary?: string | null;
  model: string;
  prompt: string;
  purpose?: HistoryPurpose;
}
