// The goal extension inside the chat's agent: its records reach the page in
// the agent's notifications ("VUND_STUDIO_GOAL_STATE:" and
// "TARVO_BROWSER_OPEN:"), never through a native command.

export type GoalStatus =
  | "active"
  | "paused"
  | "blocked"
  | "budget-limited"
  | "stopped"
  | "complete-pending-validation"
  | "validation-running"
  | "validation-failed"
  | "validated"
  | "validation-stale"
  | "manual-confirmed";

export interface ValidatorResult {
  command: string;
  exitCode: number | null;
  timedOut: boolean;
  aborted: boolean;
  durationMs: number;
  output: string;
}

export interface WorkspaceFingerprint {
  algorithm: string;
  digest: string;
  files: number;
  bytes: number;
}

export interface GoalValidation {
  status: "running" | "passed" | "failed" | "stale";
  cwd?: string;
  startedAt?: number;
  finishedAt?: number;
  results?: ValidatorResult[];
  aborted?: boolean;
  passed?: boolean;
  workspaceFingerprint?: WorkspaceFingerprint;
  error?: string;
}

export interface GoalRecord {
  schema: 1;
  id: string;
  status: GoalStatus;
  objective: string;
  criteria?: string;
  cwd: string;
  validators?: string[];
  checkpoint: string;
  evidence: string[];
  continuations: number;
  maxContinuations: number;
  maxDelegations: number;
  delegationsUsed: number;
  parallelTasksUsed: number;
  stagnantContinuations: number;
  startedAt: number;
  maxDurationSeconds: number;
  elapsedSeconds: number;
  activeSince?: number;
  updatedAt: number;
  pauseReason?: string;
  validation?: GoalValidation;
  manualConfirmedAt?: number;
  // Set when the goal is one step of a pipeline program run.
  program?: GoalProgramRun;
  // Set in Builder mode: the goal runs as rounds of a Builder team.
  builder?: GoalBuilder;
  // The goal's last Builder batch.
  parallelBatch?: GoalBatch;
}

export interface GoalBuilder {
  maxRounds: number;
  roundsUsed: number;
  lastGate: string;
  roster: { id: string; role: string; model?: string; thinking?: string; scope: string[] }[];
}

export interface GoalBatch {
  status: "pending-host" | "done";
  requestedAt: number;
  taskIds: string[];
  recoveryRequired: boolean;
}

export interface GoalProgramRun {
  programId: string;
  programName: string;
  currentStepId: string;
  previousOutcome?: "passed" | "failed";
}

// What the goal's state notification carries: a goal, or none ("idle").
export type GoalState = GoalRecord | { schema: 1; status: "idle" };

export interface BrowserOpenRequest {
  schema: 1;
  id: string;
  url: string;
}
