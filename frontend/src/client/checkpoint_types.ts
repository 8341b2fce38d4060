// Turn checkpoints: a checkpoint, its diff, one file as it was, a restore.
// commands.test.ts checks them against the native declarations.

export interface TurnCheckpoint {
  id: string;
  sessionId: string | null;
  label: string;
  createdAt: number;
  commit: string;
  tree: string;
  skippedLargeFiles: string[];
}

export interface CheckpointFileChange {
  path: string;
  status: "added" | "deleted" | "modified";
}

export interface CheckpointDiff {
  checkpoint: TurnCheckpoint;
  files: CheckpointFileChange[];
}

export interface CheckpointFile {
  path: string;
  exists: boolean;
  binary: boolean;
  text: string | null;
  tooLarge: boolean;
}

export interface CheckpointRestore {
  checkpointId: string;
  restored: string[];
  removed: string[];
  // Paths left as they were, each with the reason; absent when none.
  skipped?: { path: string; reason: string }[];
}
