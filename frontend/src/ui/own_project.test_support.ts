// A test's own project with its session chosen, for tests of what the page
// keeps per project or folder: what one test typed or chose is never
// another's. Used by tests only.
//
//   beforeEach(() => chooseOwnProject());
import type { ProjectRecord, SessionRecord } from "../client/catalog_types";
import { remember, selectedSessionId } from "../state/app";

let made = 0;

export function chooseOwnProject(): ProjectRecord {
  made += 1;
  const project = { id: `p${made}`, name: "repo", folderPath: `/repo-${made}`, sessions: [] } as unknown as ProjectRecord;
  const session = { id: `s${made}`, projectId: project.id, title: "s" } as unknown as SessionRecord;
  remember(project, session);
  selectedSessionId.value = session.id;
  return project;
}
