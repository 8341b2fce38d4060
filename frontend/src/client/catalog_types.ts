// The workspace catalog: projects, sessions, client spaces and the listing.
// commands.test.ts checks them against the native declarations.

export interface SessionRecord {
  id: string;
  projectId: string;
  title: string;
  vundSessionId: string | null;
  vundSessionFile: string | null;
  vundOrigin: string;
  forkedFromId: string | null;
  createdAt: number;
  updatedAt: number;
  lastOpenedAt: number;
  messageCount: number;
  archivedAt: number | null;
  spaceId: string | null;
  spaceOverride: boolean;
}

export interface ProjectRecord {
  id: string;
  name: string;
  folderPath: string;
  folderAvailable: boolean;
  createdAt: number;
  updatedAt: number;
  lastOpenedAt: number;
  archivedAt: number | null;
  spaceId: string | null;
  sessions: SessionRecord[];
}

export interface ClientSpace {
  id: string;
  name: string;
  createdAt: number;
}

export interface CatalogSnapshot {
  projects: ProjectRecord[];
  spaces: ClientSpace[];
  projectCount: number;
  sessionCount: number;
}

// A listing asked with the version of an earlier one: no snapshot when
// nothing it shows can have moved since; a null version lists again always.
export type VersionedCatalog = (CatalogSnapshot | { unchanged: true }) & { version: string | null };

export type CatalogScope = "all" | "projects" | "sessions";

export type DateRange = "all" | "today" | "7d" | "30d";

export interface ListCatalogRequest {
  query?: string | null;
  scope?: CatalogScope | null;
  sort?: string | null;
  projectSort?: string | null;
  sessionSort?: string | null;
  includeArchived?: boolean | null;
  dateRange?: DateRange | null;
  dateField?: string | null;
  // Only these projects (the ones a change touched).
  projectIds?: string[] | null;
}

// A message as the conversation stores it (the agent's own message shape).
export interface StoredMessage {
  role: string;
  content?: unknown;
  timestamp?: number;
  [key: string]: unknown;
}

// A conversation (or a part of it) with the revision it was read at, which
// a save names.
export interface StoredConversation {
  messages: StoredMessage[];
  revision: string;
}

// What a save replaces, as the page last read or saved it: the save is
// refused when the stored conversation is another by now.
export interface SaveBasis {
  count?: number;
  revision?: string;
}
