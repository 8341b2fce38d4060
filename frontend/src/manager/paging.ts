// Paged lists of the memory explorer: offset pages (projects, files) and
// the timeline's keyset pages, folded into what the page shows.
import type { MemoryTimelineCursor, MemoryTimelinePage, MemoryTimelineRecord } from "../client/memory_types";

export interface OffsetPage {
  offset: number;
  limit: number;
  total: number;
  hasMore: boolean;
}

export function pageLabel(page: OffsetPage, shown: number): string {
  if (page.total === 0) return "Nada encontrado.";
  return `${page.offset + 1}–${page.offset + shown} de ${page.total}`;
}

export function previousOffset(page: OffsetPage): number | null {
  return page.offset > 0 ? Math.max(0, page.offset - page.limit) : null;
}

export function nextOffset(page: OffsetPage): number | null {
  return page.hasMore ? page.offset + page.limit : null;
}

export interface Timeline {
  records: MemoryTimelineRecord[];
  cursor: MemoryTimelineCursor | null;
  hasMore: boolean;
}

export const emptyTimeline: Timeline = { records: [], cursor: null, hasMore: false };

// A further page goes after what is shown; a record that a page boundary
// repeats (the agent wrote meanwhile) is shown once.
export function appendTimeline(timeline: Timeline, page: MemoryTimelinePage): Timeline {
  const seen = new Set(timeline.records.map((r) => `${r.projectId}/${r.threadId}`));
  const fresh = page.records.filter((r) => !seen.has(`${r.projectId}/${r.threadId}`));
  return { records: [...timeline.records, ...fresh], cursor: page.nextCursor, hasMore: page.hasMore };
}

// The agent's stored times are passed through as they are; plausible Unix
// seconds or milliseconds are shown as dates, anything else as the number.
export function agentTime(value: number): string {
  const ms = value > 1e12 ? value : value > 1e9 ? value * 1000 : null;
  return ms === null ? String(value) : new Date(ms).toLocaleString("pt-BR");
}

export function fileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
}

export const CATEGORY_TEXT: Record<string, string> = {
  "project-memory": "Memória do projeto",
  "rollout-summary": "Resumos de sessões",
  skill: "Skills",
  "memory-file": "Outros arquivos",
};

// Files grouped by category, in a fixed category order, each group keeping
// the order the page answered.
export function byCategory<T extends { category: string }>(files: T[]): [string, T[]][] {
  const order = Object.keys(CATEGORY_TEXT);
  const groups = new Map<string, T[]>();
  for (const f of files) groups.set(f.category, [...(groups.get(f.category) ?? []), f]);
  return [...groups.entries()].sort((a, b) => order.indexOf(a[0]) - order.indexOf(b[0]));
}
