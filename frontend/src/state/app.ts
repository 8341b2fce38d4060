// The workspace's shared state: the catalog as last listed, the sidebar's
// filter, the open session, panels and notices.
import { computed, signal } from "@preact/signals";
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
}

export const host = signal<HostCapabilities | null>(null);
export const catalog = signal<CatalogSnapshot | null>(null);
export const filter = signal<SidebarFilter>(defaultFilter);
export const selectedSessionId = signal<string | null>(null);
export type SidePanel = "none" | "files" | "git" | "diagnostics" | "templates" | "tools" | "checkpoints" | "log" | "graph" | "quality" | "map" | "browser";
export const sidePanel = signal<SidePanel>("none");
export const settingsOpen = signal(false);
export type SettingsTab = "agent" | "memory" | "permissions" | "catalog" | "keys" | "about";
export const settingsTab = signal<SettingsTab>("agent");
export const notices = signal<Notice[]>([]);
export const catalogError = signal<string | null>(null);

export const visibleProjects = computed(() => filterBySpace(catalog.value?.projects ?? [], filter.value.space));

// Shows a tool in the side panel, or closes the panel when it shows it already.
export function togglePanel(id: Exclude<SidePanel, "none">): void {
  sidePanel.value = sidePanel.value === id ? "none" : id;
}

export function openSettings(tab?: SettingsTab): void {
  if (tab) settingsTab.value = tab;
  settingsOpen.value = true;
}

let nextNotice = 1;
// Errors stay until dismissed (or until their form succeeds); the others go
// by themselves.
const NOTICE_LIFE: Record<Notice["kind"], number | null> = { error: null, warning: 8000, info: 4000 };

export function notify(kind: Notice["kind"], text: string, scope: string | null = null): void {
  // The same text again replaces the older one rather than stacking up.
  const kept = notices.value.filter((n) => !(n.text === text && n.kind === kind));
  const notice = { id: nextNotice++, kind, text, scope };
  notices.value = [...kept, notice].slice(-5);
  const life = NOTICE_LIFE[kind];
  if (life !== null) setTimeout(() => dismiss(notice.id), life);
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

let listing: Promise<void> | null = null;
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

// One listing at a time; what is asked for meanwhile is folded into one more
// round: a whole listing, or only the projects that changes touched.
function queueListing(): Promise<void> {
  listing ??= (async () => {
    while (wholeWanted || changesWanted || projectsWanted.size > 0) {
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

// Every project and session of the last listing, archived ones included when
// listed, for looking things up by id.
const known = new Map<string, { project: ProjectRecord; session: SessionRecord }>();
catalog.subscribe((snapshot) => {
  for (const project of snapshot?.projects ?? []) {
    for (const session of project.sessions) known.set(session.id, { project, session });
  }
});

// The last listing's sessions by id, made once per listing.
const listed = computed(() => {
  const index = new Map<string, { project: ProjectRecord; session: SessionRecord }>();
  for (const project of catalog.value?.projects ?? []) {
    for (const session of project.sessions) index.set(session.id, { project, session });
  }
  return index;
});

export function findSession(id: string | null): { project: ProjectRecord; session: SessionRecord } | null {
  if (!id) return null;
  return listed.value.get(id) ?? known.get(id) ?? null;
}

export function remember(project: ProjectRecord, session: SessionRecord): void {
  known.set(session.id, { project, session });
}

export function newId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
