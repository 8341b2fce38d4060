// The agent's local memory, read-only: status, projects, memory files and
// the timeline of memory records.
import { binaryArg, commandsOf } from "./typed";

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

type Binary = { binary: string | null };

export interface MemoryCommands {
  get_memory_explorer_status: [Binary, MemoryExplorerStatus];
  list_memory_projects: [Binary & { query: string | null; offset: number; limit: number }, MemoryProjectPage];
  list_memory_files: [Binary & { projectId: string; offset: number; limit: number }, MemoryFilePage];
  read_memory_file: [Binary & { projectId: string; relativePath: string }, MemoryFileContent];
  list_memory_timeline: [
    Binary & {
      projectId: string | null;
      beforeSourceUpdatedAt: number | null;
      beforeThreadId: string | null;
      limit: number;
      includePreview: boolean;
    },
    MemoryTimelinePage,
  ];
  read_memory_timeline_record: [Binary & { projectId: string; threadId: string }, MemoryTimelineDetail];
}

const call = commandsOf<MemoryCommands>();

export const memoryApi = {
  status: (binary: string) => call("get_memory_explorer_status", { binary: binaryArg(binary) }),
  projects: (binary: string, query: string, offset: number, limit: number) =>
    call("list_memory_projects", { binary: binaryArg(binary), query: query.trim() === "" ? null : query, offset, limit }),
  files: (binary: string, projectId: string, offset: number, limit: number) =>
    call("list_memory_files", { binary: binaryArg(binary), projectId, offset, limit }),
  readFile: (binary: string, projectId: string, relativePath: string) =>
    call("read_memory_file", { binary: binaryArg(binary), projectId, relativePath }),
  timeline: (binary: string, projectId: string | null, cursor: MemoryTimelineCursor | null, limit: number) =>
    call("list_memory_timeline", {
      binary: binaryArg(binary),
      projectId,
      beforeSourceUpdatedAt: cursor?.sourceUpdatedAt ?? null,
      beforeThreadId: cursor?.threadId ?? null,
      limit,
      includePreview: true,
    }),
  readRecord: (binary: string, projectId: string, threadId: string) =>
    call("read_memory_timeline_record", { binary: binaryArg(binary), projectId, threadId }),
};
