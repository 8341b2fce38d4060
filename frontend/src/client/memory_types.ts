// The agent's memory (read-only): projects, files and the timeline.
// commands.test.ts checks them against the native declarations.

export interface MemoryExplorerStatus {
  vundAvailable: boolean;
  backend: string | null;
  supported: boolean;
  databaseAvailable: boolean;
  projectCount: number;
  recordCount: number;
  reason: string | null;
}

export interface MemoryProjectSummary {
  projectId: string;
  catalogProjectId: string | null;
  workspaceId: string | null;
  workspaceName: string | null;
  name: string;
  locationLabel: string;
  registered: boolean;
  threadCount: number;
  memoryRecordCount: number;
  memoryRootAvailable: boolean;
}

export interface MemoryProjectPage {
  projects: MemoryProjectSummary[];
  offset: number;
  limit: number;
  total: number;
  hasMore: boolean;
  truncated: boolean;
}

export type MemoryFileCategory = "rollout-summary" | "skill" | "project-memory" | "memory-file";

export interface MemoryFileSummary {
  relativePath: string;
  category: MemoryFileCategory;
  sizeBytes: number;
  modifiedAt: number | null;
  readable: boolean;
}

export interface MemoryFilePage {
  files: MemoryFileSummary[];
  offset: number;
  limit: number;
  total: number;
  hasMore: boolean;
  truncated: boolean;
}

export interface MemoryFileContent {
  relativePath: string;
  content: string;
  sizeBytes: number;
}

export interface MemoryTimelineRecord {
  projectId: string;
  threadId: string;
  sourceKind: string;
  sourceUpdatedAt: number;
  generatedAt: number;
  rolloutSlug: string | null;
  preview: string;
  hasMoreContent: boolean;
}

export interface MemoryTimelineCursor {
  sourceUpdatedAt: number;
  threadId: string;
}

export interface MemoryTimelinePage {
  records: MemoryTimelineRecord[];
  nextCursor: MemoryTimelineCursor | null;
  hasMore: boolean;
}

export interface MemoryTimelineDetail {
  threadId: string;
  sourceKind: string;
  sourceUpdatedAt: number;
  generatedAt: number;
  rolloutSlug: string | null;
  rawMemory: string;
  rolloutSummary: string;
  truncated: boolean;
}
