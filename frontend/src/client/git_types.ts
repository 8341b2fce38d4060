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

export interface GitInit {
  root: string;
}

export interface GitCommit {
  sha: string;
}

export interface GitSwitch {
  current: string;
}

// What each action answers: git_action's answer is the one its action picks.
export interface GitAnswers {
  init: GitInit;
  status: GitStatus;
  stage: null;
  unstage: null;
  discard: null;
  commit: GitCommit;
  switch: GitSwitch;
  branches: GitBranches;
  log: GitLogEntry[];
  show: GitShow;
}

export type GitActionName = keyof GitAnswers;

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
