// The sidebar's list as rows of a few fixed heights: each project's head,
// then its sessions. Only the rows in view are drawn, so a catalog of
// thousands of sessions costs the same to show as a handful.
//
//   sidebarRows([{ id: "p", sessions: [s1, s2], … }])
//   // [{ kind: "project", key: "p", … }, { kind: "session", key: "p/s1", … }, …]
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";

export type SidebarRow =
  | { kind: "project"; key: string; project: ProjectRecord }
  | { kind: "session"; key: string; project: ProjectRecord; session: SessionRecord };

// Each project's rows, made once per project record: a listing that
// replaced one project makes that project's rows only.
const rowsOf = new WeakMap<ProjectRecord, SidebarRow[]>();

export function sidebarRows(projects: readonly ProjectRecord[]): SidebarRow[] {
  const rows: SidebarRow[] = [];
  for (const project of projects) {
    let own = rowsOf.get(project);
    if (!own) {
      own = [{ kind: "project", key: project.id, project }];
      for (const session of project.sessions) own.push({ kind: "session", key: `${project.id}/${session.id}`, project, session });
      rowsOf.set(project, own);
    }
    for (const row of own) rows.push(row);
  }
  return rows;
}

// Rows drawn beyond the view at each end.
export const SIDEBAR_OVERSCAN = 6;

// Heights in pixels (the rows' styles fix their lines to these): a project
// with a line more for "arquivado" or its space, a session with the words a
// search found in its conversation.
export const ROW_HEIGHTS = { project: 48, projectNote: 64, session: 44, sessionSnippet: 60 } as const;

export function projectHasNote(project: ProjectRecord, hasSpace: boolean): boolean {
  return project.archivedAt !== null || hasSpace;
}

export function rowHeight(row: SidebarRow, spaceIds: ReadonlySet<string>, snippets: ReadonlyMap<string, string>): number {
  if (row.kind === "project") {
    const hasSpace = row.project.spaceId !== null && spaceIds.has(row.project.spaceId);
    return projectHasNote(row.project, hasSpace) ? ROW_HEIGHTS.projectNote : ROW_HEIGHTS.project;
  }
  return snippets.has(row.session.id) ? ROW_HEIGHTS.sessionSnippet : ROW_HEIGHTS.session;
}

// Puts a listing of some projects (the ones a change touched) in place in the
// last whole listing: changed ones replaced, ones that no longer match
// removed. Null when the answer holds a project the listing did not show,
// whose place only a whole listing knows.
export function mergeProjects<S extends { projects: ProjectRecord[]; projectCount: number; sessionCount: number }>(
  snapshot: S,
  part: { projects: ProjectRecord[] },
  asked: readonly string[],
): S | null {
  const fresh = new Map(part.projects.map((p) => [p.id, p]));
  const shown = new Set(snapshot.projects.map((p) => p.id));
  for (const id of fresh.keys()) if (!shown.has(id)) return null;
  const gone = new Set(asked.filter((id) => !fresh.has(id)));
  const projects: ProjectRecord[] = [];
  for (const project of snapshot.projects) {
    if (gone.has(project.id)) continue;
    projects.push(fresh.get(project.id) ?? project);
  }
  const sessionCount = projects.reduce((n, p) => n + p.sessions.length, 0);
  return { ...snapshot, projects, projectCount: projects.length, sessionCount };
}
