// Builder batches: the request the goal extension asks for (carried as the
// agent sent it, with the fields the window adds), a progress event as the
// native side relays it, the Builder result and a batch's stored state.
// commands.test.ts checks them against the native declarations.

export type BuilderRequest = Record<string, unknown> & { goalId: string; requestedAt: number };

export interface BuilderProgressEvent {
  at: number;
  goalId: string;
  requestedAt: number;
  stage: string;
  status: string;
  taskId?: string;
  role?: string;
  model?: string;
  message?: string;
  sequence: number;
  eventId: string;
}

export interface BuilderWorker {
  taskId: string;
  succeeded?: boolean;
  role?: string;
  model?: string;
  outputMode?: string;
  assistantReply?: string;
  error?: string;
}

export interface BuilderTaskEntry {
  taskId: string;
  reason?: string;
  mergeCommit?: string;
  branch?: string;
  blockedBy?: string[];
}

export interface BuilderResult {
  ok: boolean;
  stage?: string;
  message?: string;
  cancelled?: boolean;
  workers?: BuilderWorker[];
  merged?: BuilderTaskEntry[];
  conflicted?: BuilderTaskEntry[];
  failed?: BuilderTaskEntry[];
  noop?: BuilderTaskEntry[];
  skipped?: BuilderTaskEntry[];
  builderGate?: string;
  candidateCommit?: string | null;
  targetBaseCommit?: string;
  promotedCommit?: string;
  [key: string]: unknown;
}

export type BuilderBatchState =
  | { status: "complete" | "uncertain"; result: BuilderResult }
  | { status: "running" }
  | { status: "missing" };
