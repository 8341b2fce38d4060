// The pipeline programs a chat's goal can run, as the goal panel offers them.
import type { PipelineProgramEntry } from "../client/pipelines_types";

// The programs the goal panel offers for a chat: the project's copy of an id
// before the user's, since that is the copy the agent runs.
export function runnablePrograms(entries: PipelineProgramEntry[]): PipelineProgramEntry[] {
  const byId = new Map<string, PipelineProgramEntry>();
  for (const entry of entries) {
    const kept = byId.get(entry.id);
    if (!kept || (kept.scope === "user" && entry.scope === "project")) byId.set(entry.id, entry);
  }
  return entries.filter((entry) => byId.get(entry.id) === entry);
}
