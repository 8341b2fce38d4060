// The memory explorer's state while it is on screen: the explorer's status,
// the projects page for the search typed, the project chosen and the view;
// one project's files page with a file open; and the timeline read so far
// with one record open. Every read goes through the agent's binary.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { memoryApi } from "../client/memory";
import type { MemoryExplorerStatus, MemoryFileContent, MemoryFilePage, MemoryProjectPage, MemoryProjectSummary, MemoryTimelineDetail, MemoryTimelineRecord } from "../client/memory_types";
import { attempt, load, type LoadSignals } from "../state/app";
import { agentBinary } from "../state/layout";
import { appendTimeline, emptyTimeline, type Timeline } from "./paging";

const PAGE = 50;
// Every listing asks the agent for its configuration: a search waits for a
// pause in the typing.
const TYPING_PAUSE_MS = 300;

// The read last asked for each page: one asked for earlier (another search,
// another project) that answers later is dropped.
const lastRead = new WeakMap<Signal<unknown>, number>();
let reads = 0;

async function loadLast<T>(work: () => Promise<T>, on: LoadSignals<T> & { into: Signal<T | null> }): Promise<void> {
  const read = ++reads;
  lastRead.set(on.into, read);
  if (on.busy) on.busy.value = true;
  const into = signal<T | null>(null);
  const error = signal<string | null>(null);
  const answer = await load(work, { into, error });
  if (lastRead.get(on.into) !== read) return;
  if (on.busy) on.busy.value = false;
  if (answer !== undefined) on.into.value = into.value;
  on.error.value = error.value;
}

export interface MemoryStore {
  status: Signal<MemoryExplorerStatus | null>;
  query: Signal<string>;
  page: Signal<MemoryProjectPage | null>;
  error: Signal<string | null>;
  chosen: Signal<MemoryProjectSummary | null>;
  view: Signal<"files" | "timeline">;
  // A read is under way (each asks the agent for its configuration first).
  busy: Signal<boolean>;
}

export function newMemoryStore(): MemoryStore {
  return { status: signal(null), query: signal(""), page: signal(null), error: signal(null), chosen: signal(null), view: signal("timeline"), busy: signal(false) };
}

// Reads the status, then the first projects page when there is a database.
export async function loadMemory(store: MemoryStore): Promise<void> {
  store.busy.value = true;
  store.status.value = (await attempt(() => memoryApi.status(agentBinary.value))) ?? null;
  store.busy.value = false;
  if (store.status.value?.databaseAvailable) await goProjects(store, 0);
}

export async function goProjects(store: MemoryStore, offset: number): Promise<void> {
  await loadLast(() => memoryApi.projects(agentBinary.value, store.query.value, offset, PAGE), { into: store.page, error: store.error, busy: store.busy });
}

let typing: ReturnType<typeof setTimeout> | undefined;

export function search(store: MemoryStore, query: string): void {
  store.query.value = query;
  clearTimeout(typing);
  typing = setTimeout(() => void goProjects(store, 0), TYPING_PAUSE_MS);
}

export interface MemoryFiles {
  page: Signal<MemoryFilePage | null>;
  open: Signal<MemoryFileContent | null>;
  error: Signal<string | null>;
}

export function newMemoryFiles(): MemoryFiles {
  return { page: signal(null), open: signal(null), error: signal(null) };
}

export async function goFiles(files: MemoryFiles, projectId: string, offset: number): Promise<void> {
  await loadLast(() => memoryApi.files(agentBinary.value, projectId, offset, PAGE), { into: files.page, error: files.error });
}

// No file open, nor one being read (another project chosen, say).
export function closeFile(files: MemoryFiles): void {
  lastRead.set(files.open, ++reads);
  files.open.value = null;
}

export async function openFile(files: MemoryFiles, projectId: string, relativePath: string): Promise<void> {
  const read = ++reads;
  lastRead.set(files.open, read);
  const content = (await attempt(() => memoryApi.readFile(agentBinary.value, projectId, relativePath))) ?? null;
  if (lastRead.get(files.open) === read) files.open.value = content;
}

export interface MemoryTimeline {
  timeline: Signal<Timeline>;
  loading: Signal<boolean>;
  error: Signal<string | null>;
  detail: Signal<{ projectId: string; record: MemoryTimelineDetail } | null>;
  // Whose records `timeline` holds (undefined: nobody's yet), so a list read
  // for the project chosen before is never shown under the one chosen now.
  shownFor: Signal<string | null | undefined>;
  // Bumped by every restart: a read started for an earlier choice is dropped.
  generation: number;
}

export function newMemoryTimeline(): MemoryTimeline {
  return { timeline: signal(emptyTimeline), loading: signal(false), error: signal(null), detail: signal(null), shownFor: signal(undefined), generation: 0 };
}

// Another project's timeline (null: every project's), from its start.
export function restartTimeline(t: MemoryTimeline, projectId: string | null): void {
  t.generation += 1;
  t.detail.value = null;
  t.timeline.value = emptyTimeline;
  t.shownFor.value = undefined;
  t.error.value = null;
  t.loading.value = false;
  void moreTimeline(t, projectId, true);
}

// The next page after what is shown; one read at a time per choice.
export async function moreTimeline(t: MemoryTimeline, projectId: string | null, reset = false): Promise<void> {
  if (t.loading.value) return;
  const generation = t.generation;
  t.loading.value = true;
  const base = reset ? emptyTimeline : t.timeline.value;
  try {
    const page = await memoryApi.timeline(agentBinary.value, projectId, base.cursor, PAGE);
    if (generation !== t.generation) return;
    t.timeline.value = appendTimeline(base, page);
    t.shownFor.value = projectId;
    t.error.value = null;
  } catch (e) {
    if (generation !== t.generation) return;
    t.error.value = errorText(e);
    t.shownFor.value = projectId;
  } finally {
    if (generation === t.generation) t.loading.value = false;
  }
}

export async function openRecord(t: MemoryTimeline, r: MemoryTimelineRecord): Promise<void> {
  const generation = t.generation;
  const record = await attempt(() => memoryApi.readRecord(agentBinary.value, r.projectId, r.threadId));
  if (record && generation === t.generation) t.detail.value = { projectId: r.projectId, record };
}
