// The git panel: the context line and the actions' answers.
// commands.test.ts checks them against the native declarations.

export interface GitContext {
  repoRoot: string;
  branch: string;
  detached: boolean;
  isWorktree: boolean;
  changedFiles: number | null;
}

export type GitReading = "added" | "copied" | "deleted" | "renamed" | "conflict" | "modified" | "untracked";

export interface GitStatusEntry {
  path: string;
  index: GitReading | null;
  worktree: GitReading | null;
  from?: string;
}

export interface GitStatus {
  root: string | null;
  isRepository: boolean;
  branch: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  files: GitStatusEntry[];
}

export interface GitLogEntry {
  sha: string | null;
  shortSha: string | null;
  author: string | null;
  date: string | null;
  subject: string | null;
}

export interface GitShow {
  path: string;
  exists: boolean;
  binary: boolean;
  text: string | null;
  tooLarge?: boolean;
}

export interface GitBranches {
  current: string | null;
  branches: string[];
}

export type GitActionName = "init" | "status" | "stage" | "unstage" | "discard" | "commit" | "switch" | "branches" | "log" | "show";

export interface GitActionRequest {
  projectPath: string;
  action: GitActionName;
  paths?: string[] | null;
  message?: string | null;
  branch?: string | null;
  create?: boolean;
  ref?: string | null;
  path?: string | null;
  limit?: number | null;
}
