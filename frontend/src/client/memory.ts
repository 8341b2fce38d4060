// The agent's local memory, read-only: status, projects, memory files and
// the timeline of memory records.
import type { MemoryCommands } from "./commands";
import type { MemoryTimelineCursor } from "./memory_types";
import { binaryArg, commandsOf } from "./typed";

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
