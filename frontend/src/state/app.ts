// The workspace's shared state: the catalog as last listed, the sidebar's
// filter, the open session, panels and notices.
import { computed, type ReadonlySignal, signal, type Signal } from "@preact/signals";
import { api, errorText } from "../client/api";
import type { CatalogSnapshot, ProjectRecord, SessionRecord } from "../client/catalog_types";
import type { HostCapabilities } from "../client/host_types";
import { catalogRequest, defaultFilter, filterBySpace, type SidebarFilter } from "../catalog/filters";
import { mergeProjects } from "../catalog/sidebar_rows";

export interface Notice {
  id: number;
  kind: "error" | "warning" | "info";
  text: string;
  // The form or action the notice is about: it goes when that succeeds.
  scope: string | null;
  // A way to act on it from the notice itself.
  action?: NoticeAction;
  // The page (a settings section, a manager page) on screen when it was
  // raised: it goes when that page does. Null for the workspace's own.
  page: string | null;
}

export interface NoticeAction {
  label: string;
  run: () => void;
}

export const host = signal<HostCapabilities | null>(null);
export const catalog = signal<CatalogSnapshot | null>(null);
export const filter = signal<SidebarFilter>(defaultFilter);
export const selectedSessionId = signal<string | null>(null);
export type SidePanel = "none" | "files" | "git" | "diagnostics" | "templates" | "tools" | "checkpoints" | "log" | "graph" | "quality" | "map" | "browser";
export const sidePanel = signal<SidePanel>("none");
export const settingsOpen = signal(false);
export type SettingsTab = "agent" | "memory" | "permissions" | "catalog" | "appearance" | "keys" | "about";
export const settingsTab = signal<SettingsTab>("agent");
export const notices = signal<Notice[]>([]);
export const catalogError = signal<string | null>(null);

export const visibleProjects = computed(() => filterBySpace(catalog.value?.projects ?? [], filter.value.space));

type PanelId = Exclude<SidePanel, "none">;

// How long a panel being opened waits for its first content before it is
// shown without it.
export const PANEL_CONTENT_WAIT_MS = 150;

// What a panel reads before it is first shown, registered by its module (an
// answer of null: nothing to wait for).
const panelContent = new Map<PanelId, () => Promise<unknown> | null>();

export function readBeforeShowing(id: PanelId, read: () => Promise<unknown> | null): void {
  panelContent.set(id, read);
}

// The last toggle, and the panel it is still waiting to show (with the
// panel shown when it was asked for).
let panelTurn = 0;
let pendingPanel: { id: PanelId; from: SidePanel } | null = null;

// Shows a tool in the side panel, or closes the panel when it shows it
// already. A panel whose content is still to be read is shown once that is
// in (or after PANEL_CONTENT_WAIT_MS): opening the panel narrows the chat, a
// paint of most of the window, and a second paint for its content would come
// only behind that one. A toggle of the panel still waiting takes it back.
export function togglePanel(id: PanelId): void {
  const turn = ++panelTurn;
  const from = sidePanel.peek();
  const waiting = pendingPanel?.id === id && pendingPanel.from === from;
  pendingPanel = null;
  if (from === id) sidePanel.value = "none";
  if (from === id || waiting) return;
  const reading = panelContent.get(id)?.() ?? null;
  if (!reading) {
    sidePanel.value = id;
    return;
  }
  pendingPanel = { id, from };
  let bound: ReturnType<typeof setTimeout> | undefined;
  const waited = new Promise<void>((resolve) => (bound = setTimeout(resolve, PANEL_CONTENT_WAIT_MS)));
  void Promise.race([reading.catch(() => undefined), waited]).then(() => {
    clearTimeout(bound);
    if (turn !== panelTurn) return;
    pendingPanel = null;
    // A tab or the close button decided since.
    if (sidePanel.peek() === from) sidePanel.value = id;
  });
}

export function openSettings(tab?: SettingsTab): void {
  if (tab) settingsTab.value = tab;
  settingsOpen.value = true;
}

let nextNotice = 1;
// Errors stay until dismissed (or until their form succeeds); the others go
// by themselves.
const NOTICE_LIFE: Record<Notice["kind"], number | null> = { error: null, warning: 8000, info: 4000 };

// The pages on screen, the topmost last: a notice raised while one is shown
// belongs to it and goes when it closes, so that a settings error does not
// follow the user into the manager.
const openPages: string[] = [];

export function enterNoticePage(page: string): void {
  openPages.push(page);
}

export function leaveNoticePage(page: string): void {
  const at = openPages.lastIndexOf(page);
  if (at >= 0) openPages.splice(at, 1);
  if (notices.value.some((n) => n.page === page)) notices.value = notices.value.filter((n) => n.page !== page);
}

// With `lasting`, a notice stays until dismissed or its scope is cleared,
// whatever its kind (something still waits for the user); such a notice,
// or one with an action, is the workspace's and outlives any page.
export function notify(kind: Notice["kind"], text: string, scope: string | null = null, more: { action?: NoticeAction; lasting?: boolean } = {}): void {
  // The same text again replaces the older one rather than stacking up.
  const kept = notices.value.filter((n) => !(n.text === text && n.kind === kind));
  const page = more.lasting || more.action ? null : (openPages.at(-1) ?? null);
  const notice: Notice = { id: nextNotice++, kind, text, scope, page, ...(more.action ? { action: more.action } : {}) };
  notices.value = [...kept, notice].slice(-5);
  const life = more.lasting ? null : NOTICE_LIFE[kind];
  if (life !== null) setTimeout(() => expire(notice.id), life);
}

// While a dialog is open the notices are in its flow, above its actions: one
// that went by itself would move them from under the pointer between its
// press and its release. Those due meanwhile go when the last dialog closes.
let held = false;
const overdue = new Set<number>();

export function holdNotices(hold: boolean): void {
  held = hold;
  if (hold || overdue.size === 0) return;
  notices.value = notices.value.filter((n) => !overdue.has(n.id));
  overdue.clear();
}

function expire(id: number): void {
  if (held) overdue.add(id);
  else dismiss(id);
}

// The id the next notice will get: a dialog notes it when it opens.
export function noticeMark(): number {
  return nextNotice;
}

// The notices a dialog opened at `mark` shows in its flow: the workspace's
// passing news from before it opened (a project created in the sidebar)
// is not about the dialog and waits behind it; errors, notices with an
// action and those raised since stay in sight.
export function dialogNotices(list: readonly Notice[], mark: number): Notice[] {
  return list.filter((n) => n.id >= mark || n.kind === "error" || n.action !== undefined);
}

export function dismiss(id: number): void {
  notices.value = notices.value.filter((n) => n.id !== id);
}

// The notices about a form or action, once it has succeeded.
export function clearNotices(scope: string): void {
  if (notices.value.some((n) => n.scope === scope)) notices.value = notices.value.filter((n) => n.scope !== scope);
}

// Runs a native call and shows its error text as it came. With a scope, the
// error is about that form: its notices go when the call succeeds.
export async function attempt<T>(work: () => Promise<T>, scope: string | null = null): Promise<T | undefined> {
  try {
    const result = await work();
    if (scope) clearNotices(scope);
    return result;
  } catch (error) {
    notify("error", errorText(error), scope);
    return undefined;
  }
}

// What a store shows of its own calls: `error` holds the last one's error
// text as it came (null once one succeeds), `busy` is true while one runs,
// and `into` takes the answer.
export interface LoadSignals<T> {
  error: Signal<string | null>;
  busy?: Signal<boolean>;
  into?: Signal<T | null>;
}

// Runs a client call for a store, which shows its failure in place (where
// `attempt` raises a notice). Answers the call's answer, or undefined when
// it failed.
//
//   await load(() => routingApi.vovoStatus(), { into: store.vovo, error: store.vovoReadError });
export async function load<T>(work: () => Promise<T>, on: LoadSignals<T>): Promise<T | undefined> {
  if (on.busy) on.busy.value = true;
  try {
    const answer = await work();
    if (on.into) on.into.value = answer;
    on.error.value = null;
    return answer;
  } catch (error) {
    on.error.value = errorText(error);
    return undefined;
  } finally {
    if (on.busy) on.busy.value = false;
  }
}

let listing: Promise<void> | null = null;
// The window's first listing, asked for with the rows the sidebar shows.
let firstWanted: { rows: number; listed: (partly: boolean) => void } | null = null;
let wholeWanted = false;
let changesWanted = false;
const projectsWanted = new Set<string>();
// The catalog's version at the last whole listing ("" when unknown). A
// listing of some projects leaves it behind: the version moved with the
// write that asked for it, so the next look lists everything again.
let listedVersion = "";

// A whole listing; when only changes are wanted, none unless the catalog
// moved since the last one. Answers whether it listed.
async function listWhole(onlyIfChanged: boolean): Promise<boolean> {
  const answer = await api.listCatalogSince(catalogRequest(filter.value), onlyIfChanged ? listedVersion : "");
  const { version, ...rest } = answer;
  listedVersion = version ?? "";
  if ("unchanged" in rest) return false;
  catalog.value = rest;
  return true;
}

// What the sidebar shows first, before the whole listing: every project in
// its order (a listing of only the sessions changed in the last day: few
// whatever the catalog's size, and read through an index), with the
// sessions of the first `rows` projects and of the one opened last (where
// the window's latest session is: opening a session marks its project too).
// Answers whether the whole listing is still to come: a filter that narrows
// the projects lists everything at once.
async function listShownFirst(rows: number): Promise<boolean> {
  const f = filter.value;
  if (f.query.trim() || f.scope !== "all" || f.dateRange !== "all") {
    await listWhole(false);
    return false;
  }
  const request = catalogRequest(f);
  const projects = await api.listCatalog({ ...request, dateRange: "today", dateField: "session_updated" });
  const ids = new Set(projects.projects.slice(0, rows).map((p) => p.id));
  let last: ProjectRecord | null = null;
  for (const p of projects.projects) if (!last || p.lastOpenedAt > last.lastOpenedAt) last = p;
  if (last) ids.add(last.id);
  const bare = { ...projects, projects: projects.projects.map((p) => ({ ...p, sessions: [] })), sessionCount: 0 };
  const shown = await api.listCatalog({ ...request, projectIds: [...ids] });
  const merged = mergeProjects(bare, shown, [...ids]);
  if (!merged) {
    // A project made in between: only a whole listing knows its place.
    await listWhole(false);
    return false;
  }
  catalog.value = merged;
  return true;
}

// One listing at a time; what is asked for meanwhile is folded into one more
// round: a whole listing, or only the projects that changes touched.
function queueListing(): Promise<void> {
  listing ??= (async () => {
    while (firstWanted || wholeWanted || changesWanted || projectsWanted.size > 0) {
      if (firstWanted) {
        const first = firstWanted;
        firstWanted = null;
        let partly = true;
        try {
          partly = await listShownFirst(first.rows);
          catalogError.value = null;
        } catch (error) {
          catalogError.value = errorText(error);
        }
        first.listed(partly);
        continue;
      }
      const whole = wholeWanted || !catalog.value;
      const changes = changesWanted;
      const ids = [...projectsWanted];
      wholeWanted = false;
      changesWanted = false;
      projectsWanted.clear();
      try {
        // A whole listing holds the projects asked for too.
        const listed = whole || (changes && (await listWhole(true)));
        if (whole) {
          await listWhole(false);
        } else if (!listed && ids.length > 0) {
          const part = await api.listCatalog({ ...catalogRequest(filter.value), projectIds: ids });
          const merged = catalog.value ? mergeProjects(catalog.value, part, ids) : null;
          if (merged) catalog.value = merged;
          else wholeWanted = true;
          listedVersion = "";
        }
        catalogError.value = null;
      } catch (error) {
        catalogError.value = errorText(error);
      }
    }
    listing = null;
  })();
  return listing;
}

// The window's first listing: answers once what the sidebar shows first is
// listed (`rows`: the rows it has room for), with whether the rest is still
// to be listed (refreshCatalog, once the page is ready: its answer is the
// largest the page reads).
export function listFirst(rows: number): Promise<boolean> {
  return new Promise((listed) => {
    firstWanted = { rows, listed };
    void queueListing();
  });
}

// Lists the catalog again.
export function refreshCatalog(): Promise<void> {
  wholeWanted = true;
  return queueListing();
}

// Lists the catalog again only when something it shows may have moved since
// the last whole listing (another program's commit, a save, a folder gone).
// A date range moves with the clock: with one set, the catalog is listed
// again whatever the version says.
export function refreshCatalogIfChanged(): Promise<void> {
  if (filter.value.dateRange !== "all") wholeWanted = true;
  else changesWanted = true;
  return queueListing();
}

// Lists again only the projects a change touched (a session saved, renamed,
// archived…) and puts them in place: with thousands of sessions a whole
// listing takes far longer than one project's.
export function refreshProjects(ids: readonly string[]): Promise<void> {
  for (const id of ids) projectsWanted.add(id);
  return queueListing();
}

export function setFilter(change: Partial<SidebarFilter>): void {
  filter.value = { ...filter.value, ...change };
  void refreshCatalog();
}

// Puts a session's record as a command answered it in place in the last
// listing (its project copied, the others kept): what a change of one
// session shows before its project is listed again.
export function putSession(record: SessionRecord): void {
  const snapshot = catalog.value;
  if (!snapshot) return;
  let found = false;
  const projects = snapshot.projects.map((project) => {
    if (project.id !== record.projectId || !project.sessions.some((s) => s.id === record.id)) return project;
    found = true;
    return { ...project, sessions: project.sessions.map((s) => (s.id === record.id ? record : s)) };
  });
  if (found) catalog.value = { ...snapshot, projects };
}

type Found = { project: ProjectRecord; session: SessionRecord };

// The last listing's sessions by id, for looking things up by id. Brought in
// step with the listing when next read, project by project: a listing that
// replaced one project (a save, a rename) indexes that project again, not
// the thousands of others, and the others' entries stay the same objects.
const listed = new Map<string, Found>();
// Sessions no listing holds (yet or any more) that are still looked up: one
// just made, the one on screen when a filter or an archive hides it, one
// whose chat still runs. The rest go at the next listing.
const unlisted = new Map<string, Found>();
// Asked about each unlisted session at a listing: each lets go of what it
// keeps for the session and answers whether it still needs it.
const holders: ((id: string) => boolean)[] = [];
let indexed: readonly ProjectRecord[] = [];
const index = computed(() => {
  const projects = catalog.value?.projects ?? [];
  const kept = new Set(projects);
  for (const project of indexed) {
    if (kept.has(project)) continue;
    for (const session of project.sessions) {
      const found = listed.get(session.id);
      if (found?.project !== project) continue;
      listed.delete(session.id);
      unlisted.set(session.id, found);
    }
  }
  const before = new Set(indexed);
  for (const project of projects) {
    if (before.has(project)) continue;
    for (const session of project.sessions) {
      listed.set(session.id, { project, session });
      unlisted.delete(session.id);
    }
  }
  indexed = projects;
  for (const id of unlisted.keys()) if (!stillNeeded(id)) forget(id);
  return projects;
});
const remembered = signal(0);

// The session on screen stays whole; of another, each holder keeps or lets go.
function stillNeeded(id: string): boolean {
  if (id === selectedSessionId.peek()) return true;
  let needed = false;
  for (const holds of holders) needed = holds(id) || needed;
  return needed;
}

function forget(id: string): void {
  unlisted.delete(id);
  lookups.delete(id);
}

// `holds` is asked about every session that the listing no longer holds
// (but the one on screen): it lets go of what it keeps for it and answers
// whether it still needs the session to be found.
export function holdSessions(holds: (id: string) => boolean): void {
  holders.push(holds);
}

// One lookup per id, which a view reading it follows: it changes only when
// that session's entry does, so a view of one session is not drawn again
// for a listing that changed another project.
const lookups = new Map<string, ReadonlySignal<Found | null>>();

export function findSession(id: string | null): Found | null {
  if (!id) return null;
  let lookup = lookups.get(id);
  if (!lookup) {
    lookup = computed(() => {
      void index.value;
      void remembered.value;
      return listed.get(id) ?? unlisted.get(id) ?? null;
    });
    lookups.set(id, lookup);
  }
  return lookup.value;
}

// A session made here, found before a listing holds it.
export function remember(project: ProjectRecord, session: SessionRecord): void {
  if (!listed.has(session.id)) unlisted.set(session.id, { project, session });
  remembered.value++;
}

export function newId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
