// The git panel's state while it is on screen: the open folder's status as
// last read (or why it could not be read), its branches, the log read so far
// and how far and the view shown; the commit message, the log's file and
// its chosen commit, kept for each folder; and the git actions, which tell
// the rest of the window that the project changed.
import { signal, type Signal } from "@preact/signals";
import { api } from "../client/api";
import type { GitBranches, GitContext, GitLogEntry, GitStatus } from "../client/git_types";
import { attempt, load, notify } from "../state/app";
import { projectChanged } from "../state/workspace";
import { LOG_LIMIT, LOG_PAGE, logHasMore, logLimitHolding, nextLogLimit } from "./status";

export interface GitStore {
  status: Signal<GitStatus | null>;
  failure: Signal<string | null>;
  busy: Signal<boolean>;
  branches: Signal<GitBranches | null>;
  log: Signal<GitLogEntry[] | null>;
  logLimit: Signal<number>;
  view: Signal<"changes" | "log">;
  // The folder the readings are of: an answer for another (the project
  // left while it was asked for) is not shown.
  folder: string | null;
  // Counts the status reads asked for: every change reads it again, and an
  // older read answering last would show the status from before a change.
  statusReads: number;
  // The same for the log, which each change reads again when it is shown.
  logReads: number;
}

export function newGitStore(): GitStore {
  return {
    status: signal(null),
    failure: signal(null),
    busy: signal(false),
    branches: signal(null),
    log: signal(null),
    logLimit: signal(LOG_PAGE),
    view: signal("changes"),
    folder: null,
    statusReads: 0,
    logReads: 0,
  };
}

// Another folder: what was read of the last one is dropped.
export function forgetReadings(store: GitStore, folder: string | null): void {
  store.folder = folder;
  store.status.value = null;
  store.branches.value = null;
  store.log.value = null;
  store.logLimit.value = LOG_PAGE;
}

export async function loadStatus(store: GitStore, folder: string): Promise<void> {
  const read = ++store.statusReads;
  const status = signal<GitStatus | null>(null);
  const failure = signal<string | null>(null);
  await load(() => api.gitStatus(folder), { into: status, error: failure });
  if (store.folder !== folder || read !== store.statusReads) return;
  if (status.value) store.status.value = status.value;
  store.failure.value = failure.value;
  if (store.view.value === "log") await loadLog(store, folder);
}

async function loadLog(store: GitStore, folder: string): Promise<void> {
  const asked = ++store.logReads;
  const current = () => store.folder === folder && asked === store.logReads;
  const limit = store.logLimit.value;
  const read = await attempt(() => api.gitLog(folder, limit));
  if (!current()) return;
  const log = read ?? store.log.value;
  const chosen = chosenCommit(folder);
  const holds = (entries: GitLogEntry[]) => entries.some((c) => c.sha === chosen.value);
  if (log && chosen.value !== null && !holds(log) && logHasMore(log.length, limit)) {
    // A commit chosen from a later page, or pushed down by new ones: the
    // pages up to it are read again, as far as "Carregar mais" would go.
    const longer = await attempt(() => api.gitLog(folder, LOG_LIMIT));
    if (!current()) return;
    if (!longer) return void (store.log.value = log);
    const at = longer.findIndex((c) => c.sha === chosen.value);
    if (at >= 0) {
      store.logLimit.value = Math.max(store.logLimit.value, logLimitHolding(at));
      store.log.value = longer.slice(0, store.logLimit.value);
      return;
    }
  }
  store.log.value = log;
  // A commit gone from the log (amended, reset away) is no longer a choice.
  if (log && chosen.value !== null && !holds(log)) chosen.value = null;
}

export function showLog(store: GitStore, folder: string): void {
  store.view.value = "log";
  void loadLog(store, folder);
}

export function loadMoreLog(store: GitStore, folder: string): void {
  store.logLimit.value = nextLogLimit(store.logLimit.value);
  void loadLog(store, folder);
}

// Runs a change to the repository; answers whether it was done. The
// project is read again either way: git may have applied a failed action
// in part (a stage of several paths refused on one of them).
export async function runGit(store: GitStore, work: () => Promise<unknown>): Promise<boolean> {
  store.busy.value = true;
  const done = await attempt(() => work().then(() => true));
  store.busy.value = false;
  projectChanged();
  return done === true;
}

// Stages the paths (or takes them out of the staging area).
export async function stagePaths(store: GitStore, folder: string, paths: string[], staged: boolean): Promise<boolean> {
  return runGit(store, () => (staged ? api.gitStage(folder, paths) : api.gitUnstage(folder, paths)));
}

export async function initRepository(store: GitStore, folder: string): Promise<boolean> {
  return runGit(store, () => api.gitInit(folder));
}

export async function discardChanges(store: GitStore, folder: string, paths: string[]): Promise<boolean> {
  return runGit(store, () => api.gitDiscard(folder, paths));
}

// What the user typed or chose in the panel for each folder, kept while the
// window runs: the panel leaving the screen does not take it with it.
function keptPerFolder<T>(empty: T): (folder: string) => Signal<T> {
  const kept = new Map<string, Signal<T>>();
  return (folder) => {
    let value = kept.get(folder);
    if (!value) kept.set(folder, (value = signal(empty)));
    return value;
  };
}

// The commit message.
export const commitMessage = keptPerFolder("");
// The file typed in the log to see a commit's differences.
export const logPath = keptPerFolder("");
// The commit chosen in the log (its sha), whose differences the file shows.
export const chosenCommit = keptPerFolder<string | null>(null);
// Whether a commit of the folder runs: one at a time, even across the panel
// leaving the screen and coming back.
export const committing = keptPerFolder(false);

export async function commit(store: GitStore, folder: string): Promise<void> {
  const running = committing(folder);
  if (running.value) return;
  const message = commitMessage(folder);
  const sent = message.value;
  running.value = true;
  const answer = await attempt(() => api.gitCommit(folder, sent));
  running.value = false;
  // A failed commit may have left changes behind (a hook that rewrote files).
  if (!answer) return projectChanged();
  // What was typed while the commit ran is the next commit's.
  if (message.value === sent) message.value = "";
  notify("info", `Commit ${answer.sha.slice(0, 7)} feito.`);
  projectChanged();
}

export async function loadBranches(store: GitStore, folder: string): Promise<void> {
  const branches = (await attempt(() => api.gitBranches(folder))) ?? null;
  if (store.folder === folder) store.branches.value = branches;
}

// Answers whether the switch was made.
export async function switchBranch(store: GitStore, folder: string, branch: string, create: boolean): Promise<boolean> {
  const switched = await runGit(store, () => api.gitSwitch(folder, branch, create));
  if (switched) await loadBranches(store, folder);
  return switched;
}

// The branch and the count of changed files, for the chat's header (null
// when the folder is no repository or git cannot say).
export function readGitContext(folder: string): Promise<GitContext | null> {
  return api.gitContext(folder).catch(() => null);
}
