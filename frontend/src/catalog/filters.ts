// The sidebar's list filters: the listing request made from the filter bar,
// and the client-space view, which the listing leaves to the front end (a
// session follows its project's space unless it carries its own).

import type { CatalogScope, DateRange, ListCatalogRequest, ProjectRecord, SessionRecord } from "../client/catalog_types";

export type SpaceFilter = "all" | "none" | { id: string };

export interface SidebarFilter {
  query: string;
  scope: CatalogScope;
  sort: "project_name_asc" | "project_name_desc" | "project_newest" | "project_oldest" | "session_oldest";
  dateRange: DateRange;
  dateField: "session_updated" | "session_created" | "project_created" | "project_updated";
  includeArchived: boolean;
  space: SpaceFilter;
}

export const defaultFilter: SidebarFilter = {
  query: "",
  scope: "all",
  sort: "project_name_asc",
  dateRange: "all",
  dateField: "session_updated",
  includeArchived: false,
  space: "all",
};

export function catalogRequest(filter: SidebarFilter): ListCatalogRequest {
  return {
    query: filter.query.trim() ? filter.query : null,
    scope: filter.scope,
    sort: filter.sort,
    includeArchived: filter.includeArchived,
    dateRange: filter.dateRange,
    dateField: filter.dateField,
  };
}

// The space a session is in: its own when it overrides its project's.
export function sessionSpace(session: SessionRecord, project: ProjectRecord): string | null {
  return session.spaceOverride ? session.spaceId : project.spaceId;
}

function inSpace(space: string | null, filter: SpaceFilter): boolean {
  if (filter === "all") return true;
  if (filter === "none") return space === null;
  return space === filter.id;
}

// The projects and sessions of one space. A project is listed when it is in
// the space or holds a session that is; it then lists only the sessions in
// the space. Projects without sessions are listed by their own space.
export function filterBySpace(projects: ProjectRecord[], filter: SpaceFilter): ProjectRecord[] {
  if (filter === "all") return projects;
  const out: ProjectRecord[] = [];
  for (const project of projects) {
    const sessions = project.sessions.filter((s) => inSpace(sessionSpace(s, project), filter));
    if (sessions.length > 0 || (project.sessions.length === 0 && inSpace(project.spaceId, filter))) {
      out.push(sessions.length === project.sessions.length ? project : { ...project, sessions });
    } else if (inSpace(project.spaceId, filter) && filter !== "none") {
      out.push({ ...project, sessions: [] });
    }
  }
  return out;
}

// The sessions in sidebar order, for switching with the keyboard.
export function sessionOrder(projects: ProjectRecord[]): string[] {
  return projects.flatMap((p) => p.sessions.map((s) => s.id));
}

// The session `step` places away from `current` in that order (wrapping).
export function neighbourSession(order: string[], current: string | null, step: number): string | null {
  if (order.length === 0) return null;
  const at = current ? order.indexOf(current) : -1;
  if (at < 0) return order[step > 0 ? 0 : order.length - 1];
  return order[(at + step + order.length * Math.abs(step)) % order.length];
}
