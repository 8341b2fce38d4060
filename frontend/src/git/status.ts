// The git panel's reading of a status answer: the files grouped as git
// itself groups them (staged, not staged, untracked, in conflict), with the
// short letters and words the list shows.
import type { GitReading, GitStatus, GitStatusEntry } from "../client/git_types";

export type GroupId = "conflicts" | "staged" | "changes" | "untracked";

export interface StatusRow {
  key: string;
  group: GroupId;
  path: string;
  from: string | null;
  reading: GitReading;
}

export interface StatusGroup {
  id: GroupId;
  title: string;
  rows: StatusRow[];
}

export const GROUP_TITLE: Record<GroupId, string> = {
  conflicts: "Em conflito",
  staged: "Preparadas para o commit",
  changes: "Alterações",
  untracked: "Não rastreados",
};

export const READING_TEXT: Record<GitReading, string> = {
  added: "adicionado",
  copied: "copiado",
  deleted: "removido",
  renamed: "renomeado",
  conflict: "conflito",
  modified: "modificado",
  untracked: "novo",
};

export const READING_LETTER: Record<GitReading, string> = {
  added: "A",
  copied: "C",
  deleted: "D",
  renamed: "R",
  conflict: "U",
  modified: "M",
  untracked: "U",
};

// One file can stand in two groups: staged and changed again since.
export function groupStatus(status: GitStatus): StatusGroup[] {
  const groups: Record<GroupId, StatusRow[]> = { conflicts: [], staged: [], changes: [], untracked: [] };
  const add = (group: GroupId, entry: GitStatusEntry, reading: GitReading) =>
    groups[group].push({ key: `${group}\u0000${entry.path}`, group, path: entry.path, from: entry.from ?? null, reading });
  for (const entry of status.files) {
    if (entry.index === "conflict" || entry.worktree === "conflict") add("conflicts", entry, "conflict");
    else if (entry.worktree === "untracked") add("untracked", entry, "untracked");
    else {
      if (entry.index) add("staged", entry, entry.index);
      if (entry.worktree) add("changes", entry, entry.worktree);
    }
  }
  return (["conflicts", "staged", "changes", "untracked"] as GroupId[])
    .filter((id) => groups[id].length > 0)
    .map((id) => ({ id, title: GROUP_TITLE[id], rows: groups[id] }));
}

// The branch line: "main → origin/main ↑2 ↓1".
export function branchLine(status: GitStatus): string {
  const parts = [status.branch ?? "(sem branch)"];
  if (status.upstream) parts.push(`→ ${status.upstream}`);
  if (status.ahead) parts.push(`↑${status.ahead}`);
  if (status.behind) parts.push(`↓${status.behind}`);
  return parts.join(" ");
}

// The paths that stage or unstage act on for a whole group.
export function groupPaths(group: StatusGroup): string[] {
  return [...new Set(group.rows.map((r) => r.path))];
}

// The status list as drawn: each group's heading followed by its files.
export type StatusListRow = { kind: "group"; key: string; group: StatusGroup } | { kind: "file"; key: string; row: StatusRow };

export function statusList(groups: StatusGroup[]): StatusListRow[] {
  return groups.flatMap((g): StatusListRow[] => [{ kind: "group", key: `g:${g.id}`, group: g }, ...g.rows.map((r): StatusListRow => ({ kind: "file", key: r.key, row: r }))]);
}

// What discarding tells before it runs.
export function discardQuestion(paths: string[]): string {
  const what = paths.length === 1 ? `As alterações de ${paths[0]} serão descartadas` : `As alterações de ${paths.length} arquivos serão descartadas`;
  return `${what}; arquivos novos serão apagados. Não há como desfazer.`;
}

// The log is read in pages of LOG_PAGE commits, up to LOG_LIMIT.
export const LOG_PAGE = 30;
export const LOG_LIMIT = 200;

// More can be loaded while the last read filled its page and the limit is not reached.
export function logHasMore(shown: number | null, limit: number): boolean {
  return shown !== null && shown >= limit && limit < LOG_LIMIT;
}

export function nextLogLimit(limit: number): number {
  return Math.min(LOG_LIMIT, limit + LOG_PAGE);
}

// The whole pages that show the commit at `index` (from 0) of the log.
export function logLimitHolding(index: number): number {
  return Math.min(LOG_LIMIT, Math.ceil((index + 1) / LOG_PAGE) * LOG_PAGE);
}
